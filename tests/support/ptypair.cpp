/*
 * Starts socat joining two raw, non-echoing pseudo-terminals that it links as "host" and "device"
 * in a fresh temporary folder, then polls until both links exist. The destructor ends socat before
 * any member goes, and the folder, declared first, is removed last.
 */
#include "tests/support/ptypair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    if (m_socat && m_socat->state() != QProcess::NotRunning) {
        m_socat->terminate();
        // A socat that ignores the request to end for three seconds is killed.
        if (!m_socat->waitForFinished(3000)) {
            m_socat->kill();
            m_socat->waitForFinished(120000);
        }
    }
}

bool PtyPair::start(int timeoutMs)
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pty-pair-XXXXXX"));
    if (!m_dir->isValid())
        return false;
    m_hostEnd = m_dir->filePath(QStringLiteral("host"));
    m_deviceEnd = m_dir->filePath(QStringLiteral("device"));
    m_socat = std::make_unique<QProcess>();
    // The two -d flags make socat report what it does, and that report lands in socat.log beside
    // the links.
    m_socat->setStandardErrorFile(m_dir->filePath(QStringLiteral("socat.log")));
    m_socat->start(QStringLiteral("socat"),
                   { QStringLiteral("-d"), QStringLiteral("-d"),
                     QStringLiteral("pty,raw,echo=0,link=%1").arg(m_hostEnd),
                     QStringLiteral("pty,raw,echo=0,link=%1").arg(m_deviceEnd) });
    if (!m_socat->waitForStarted(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (QFileInfo::exists(m_hostEnd) && QFileInfo::exists(m_deviceEnd))
            return true;
        // If socat exits before both links appear, waiting out the rest of the timeout cannot
        // help.
        if (m_socat->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    return false;
}
