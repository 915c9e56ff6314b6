// A warning that may come again at every try while a file stays unusable (a store that cannot be
// written, a kept file that cannot be appended to): logged the first time, then only counted;
// how often it came again is logged when another warning takes its place or the trouble ends.
// Not thread-safe: one owner thread, or the owner's lock.
#pragma once

#include <QString>

class RepeatedWarning {
public:
    enum class Level { Warning, Critical };

    // Logs `text` unless the last warning had the same `key`; that one is counted instead.
    void warn(const char* key, const QString& text, Level level = Level::Warning);
    // The trouble has ended: logs how often the last warning came again, and forgets it. True
    // when a warning was standing.
    bool clear();
    bool standing() const { return !m_key.isEmpty(); }

private:
    void logRepeats();

    QString m_key;
    QString m_text;
    int m_repeats = 0;
};
