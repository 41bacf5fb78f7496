#include "platform/widgets/printerfonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace {

// The names the printed lines ask for: when they are not installed under
// that name, fontconfig stands in a face with the same metrics.
const char* const FixedPitchAliases[] = {"Courier", "Courier New"};

bool resolvesToFixedPitch(const QString& family)
{
    QFont font(family);
    font.setStyleHint(QFont::TypeWriter);
    const QFontInfo info(font);
    return info.fixedPitch() && QFontDatabase::families().contains(info.family());
}

} // namespace

QStringList PrinterFontNames()
{
    QStringList fonts = QFontDatabase::families();
    for (const char* alias : FixedPitchAliases) {
        const QString name = QLatin1String(alias);
        if (!fonts.contains(name) && resolvesToFixedPitch(name))
            fonts << name;
    }
    return fonts;
}
