// The result store's export: the external export program run on the rows of the present query.
#include "records/temperaturechartdata.h"

#include "core/wallclock.h"
#include "records/datalock.h"
#include "records/exportnotes.h"
#include "records/exportrun.h"
#include "records/leftoutmarks.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

const char* const TemperatureChartData::kExportProgram = "./relaydir/export_temperature/temperature_export.exe";
const char* const TemperatureChartData::kManualCapture = kManualCaptureMark;
const char* const TemperatureChartData::kReChecked = kReCheckedMark;
const char* const TemperatureChartData::kAlarmClearing = kAlarmClearingMark;

int TemperatureChartData::leftOutColumn(const QSqlQuery& query)
{
    return query.record().indexOf(QStringLiteral("left_out"));
}

bool TemperatureChartData::leftOutRow(const QSqlQuery& query, int leftOutColumn)
{
    const QString leftOut = leftOutColumn >= 0 ? query.value(leftOutColumn).toString() : QString();
    return !leftOutReason(leftOut, query.value(8).toString()).isEmpty();
}

namespace {

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
// What the program prints, last, when it has written its file.
const char* const kClosingLine = "export finished\r\n";
constexpr int kRegularMode = 2;

// What the export program's exit codes tell the operator.
const struct {
    int code;
    const char* reason;
} kExitReasons[] = {
    {2, QT_TRANSLATE_NOOP("TemperatureChartData", "导出条件无效")},
    {3, QT_TRANSLATE_NOOP("TemperatureChartData", "无法读取检测记录")},
    {4, QT_TRANSLATE_NOOP("TemperatureChartData", "无法写入所选文件夹")},
};

// The last line the program printed, for the log.
QByteArray lastLine(const QByteArray& output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.last().trimmed();
}

}  // namespace

void TemperatureChartData::exportData(int mode, QString dir)
{
    if (exportBusy)
        return;
    QueryFilter f;
    {
        DataLock lock(&dataMutex);
        f = filter;
    }
    // The program would refuse an empty time; nothing is started and no folder made.
    if (!f.from.isValid() || !f.to.isValid()) {
        const QString reason = !f.from.isValid() && !f.to.isValid() ? tr("未选择开始和结束时间")
                               : !f.from.isValid()                 ? tr("未选择开始时间")
                                                                   : tr("未选择结束时间");
        qWarning("export not started: the range lacks its %s",
                 !f.from.isValid() && !f.to.isValid() ? "start and end" : !f.from.isValid() ? "start" : "end");
        // Announced once the caller has returned, as the end of a program would be.
        QMetaObject::invokeMethod(this, [this, reason] { emit exportFinish(false, reason); }, Qt::QueuedConnection);
        return;
    }
    const QString sub = WallClock::now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")) + QStringLiteral("_result");
    QDir folder(dir);
    m_exportFolder.clear();
    // Without the sub-folder the program writes into the chosen folder itself.
    const bool existed = folder.exists(sub);
    if (folder.mkpath(sub) && folder.cd(sub) && !existed)
        m_exportFolder = folder.absolutePath();

    const QString format = QString::fromLatin1(kTimeFormat);
    QStringList arguments{QStringLiteral("-t"), f.from.toString(format), f.to.toString(format),
                          QStringLiteral("-c"), QString::number(f.camera),
                          QStringLiteral("-d"), QString::number(f.detect),
                          QStringLiteral("-dir"), folder.absolutePath() + QLatin1Char('/'),
                          QStringLiteral("-w"), QDir::currentPath() + QLatin1Char('/')};
    if (mode == kRegularMode)
        arguments << QStringLiteral("-detail") << QStringLiteral("Regular recording");
    const QString program = QString::fromLatin1(kExportProgram);
    qInfo("%s \"%s\"", qPrintable(program), qPrintable(arguments.join(QStringLiteral("\" \""))));

    // Started, read and waited for beside the screen's thread; its news arrives here.
    auto* run = new ExportRun(this);
    m_export = run;
    m_exportOutput.clear();
    connect(run, &ExportRun::output, this, [this, run](const QByteArray& piece) {
        if (run == m_export)
            exportOutput(piece);
    });
    connect(run, &ExportRun::finished, this, [this, run](int code, bool crashed) {
        if (run == m_export)
            exportDone(code, crashed);
    });
    connect(run, &ExportRun::failedToStart, this, [this, run](const QString& error) {
        // A program that never ran sends no end: the export ends here.
        if (run != m_export)
            return;
        qWarning("export program not started: %s", qPrintable(error));
        endExport(false, tr("导出程序无法启动"));
    });
    exportBusy = 1;
    exportUnreadable.clear();
    exportReadInPart.clear();
    // The program reads the files: rounds still waiting for them are not in what it writes.
    exportWaitingRounds = waitingRoundsIn(f, false);
    if (exportWaitingRounds > 0)
        qWarning("%d rounds of the export's range wait for the store and are not exported", exportWaitingRounds);
    run->start(program, arguments);
}

QString TemperatureChartData::exportNoticeText() const
{
    QStringList lines;
    for (const QString& line :
         {waitingRoundsText(exportWaitingRounds), unreadableFilesText(exportUnreadable), readInPartText(exportReadInPart)})
        if (!line.isEmpty())
            lines << line;
    return lines.join(QLatin1Char('\n'));
}

QString TemperatureChartData::exportFailureText(const QString& headline, const QString& reason)
{
    return reason.isEmpty() ? headline : headline + QLatin1Char('\n') + reason;
}

void TemperatureChartData::exportOutput(const QByteArray& piece)
{
    if (!m_export || piece.isEmpty())
        return;
    m_exportOutput += piece;
    qInfo("%s", piece.constData());
    // The closing line may arrive split over several pieces: judged on all output so far.
    qInfo("%s", m_exportOutput.contains(kClosingLine) ? "true" : "false");
}

void TemperatureChartData::exportDone(int exitCode, bool crashed)
{
    if (!m_export)
        return;
    const bool ok = !crashed && exitCode == 0 && m_exportOutput.contains(kClosingLine);
    QString reason;
    if (crashed) {
        reason = tr("导出程序异常结束");
    } else if (exitCode != 0) {
        reason = tr("导出程序返回错误代码 %1").arg(exitCode);
        for (const auto& known : kExitReasons) {
            if (known.code == exitCode)
                reason = tr(known.reason);
        }
    } else if (!ok) {
        reason = tr("导出程序未报告完成");
    }
    // The day files the program could not read whole, named as the search names them.
    for (const QByteArray& raw : m_exportOutput.split('\n')) {
        const QString line = QString::fromUtf8(raw.trimmed());
        if (line.startsWith(QLatin1String(kExportLeftOutNote)))
            exportUnreadable << line.mid(int(qstrlen(kExportLeftOutNote)));
        else if (line.startsWith(QLatin1String(kExportReadInPartNote)))
            exportReadInPart << line.mid(int(qstrlen(kExportReadInPartNote)));
    }
    if (ok)
        qInfo("export ended with code 0: done");
    else
        qWarning("export failed: %s with code %d, its last line: \"%s\"", crashed ? "crashed" : "ended", exitCode,
                 lastLine(m_exportOutput).constData());
    endExport(ok, reason);
}

void TemperatureChartData::endExport(bool ok, const QString& reason)
{
    m_export->disconnect(this);
    m_export->deleteLater();
    m_export = nullptr;
    m_exportOutput.clear();
    // A folder left empty by a failed export would only puzzle whoever opens the disk.
    if (!ok && !m_exportFolder.isEmpty() && QDir(m_exportFolder).isEmpty())
        QDir().rmdir(m_exportFolder);
    m_exportFolder.clear();
    exportBusy = 0;
    emit exportFinish(ok, reason);
}

void TemperatureChartData::stopExport()
{
    if (!m_export)
        return;
    m_export->disconnect(this);
    delete m_export;  // kills the program and waits for its thread
    m_export = nullptr;
    exportBusy = 0;
}
