/*
 * Logs each warning once and only counts further calls with the same key; the count is logged
 * through logRepeats when another key replaces it or clear forgets it.
 */
#include "records/repeatedwarning.h"

#include <QtGlobal>

void RepeatedWarning::warn(const char* key, const QString& text, Level level)
{
    if (m_key == QLatin1String(key)) {
        ++m_repeats;
        return;
    }
    // Must come before m_text is overwritten, since logRepeats names the old warning's text with
    // its count.
    logRepeats();
    m_key = QLatin1String(key);
    m_text = text;
    m_repeats = 0;
    if (level == Level::Critical)
        qCritical("%s", qPrintable(text));
    else
        qWarning("%s", qPrintable(text));
}

bool RepeatedWarning::clear()
{
    const bool was = standing();
    logRepeats();
    m_key.clear();
    m_text.clear();
    m_repeats = 0;
    return was;
}

void RepeatedWarning::logRepeats()
{
    if (m_repeats > 0)
        qWarning("the warning \"%s\" came %d more times", qPrintable(m_text), m_repeats);
}
