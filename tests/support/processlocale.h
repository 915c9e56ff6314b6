// The process's locale for the span of a test, as a program started with another LANG has it:
// the C library's locale (setlocale, which the archive library and iconv read) and LC_ALL for the
// commands the test starts (GNU tar unpacking as the start script does). The earlier locale and
// LC_ALL come back at the end.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <string>

class ProcessLocale {
public:
    explicit ProcessLocale(const char* name)
        : m_saved(std::setlocale(LC_ALL, nullptr))
        , m_hadAll(qEnvironmentVariableIsSet("LC_ALL"))
        , m_savedAll(qgetenv("LC_ALL"))
    {
        m_set = std::setlocale(LC_ALL, name) != nullptr;
        qputenv("LC_ALL", name);
    }
    ~ProcessLocale()
    {
        std::setlocale(LC_ALL, m_saved.c_str());
        if (m_hadAll)
            qputenv("LC_ALL", m_savedAll);
        else
            qunsetenv("LC_ALL");
    }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    // False when the C library does not know the locale.
    bool set() const { return m_set; }

private:
    std::string m_saved;
    bool m_hadAll;
    QByteArray m_savedAll;
    bool m_set = false;
};
