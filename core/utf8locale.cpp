#include "core/utf8locale.h"

#include <QTextCodec>

#include <clocale>
#include <cstring>

#include <langinfo.h>
#include <locale.h>

namespace {

// Made once and kept for the life of the process: threads use it side by side, and freeing it
// while one does would pull it from under that thread.
// C.UTF-8 is built into the C library; the others are for a library without it.
const char* const kUtf8Locales[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};

locale_t utf8Locale()
{
    static const locale_t made = [] {
        for (const char* name : kUtf8Locales) {
            if (const locale_t l = ::newlocale(LC_ALL_MASK, name, locale_t(0)))
                return l;
        }
        return locale_t(0);
    }();
    return made;
}

}  // namespace

Utf8Locale::Utf8Locale()
{
    const locale_t l = utf8Locale();
    if (!l)
        return;
    const locale_t previous = ::uselocale(l);
    if (previous == locale_t(0))
        return;
    m_previous = previous;
    m_active = true;
}

Utf8Locale::~Utf8Locale()
{
    if (m_active)
        ::uselocale(static_cast<locale_t>(m_previous));
}

void takeNamesAsUtf8()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    for (const char* name : kUtf8Locales)
        if (std::setlocale(LC_CTYPE, name))
            return;
}
