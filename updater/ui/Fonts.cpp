#include "Fonts.h"

#include <QStringList>

namespace pyx::updater {

namespace {
QFont withFamilies(const QStringList& families, int pixelSize) {
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    return f;
}
} // namespace

QFont MinchoFont(int pixelSize) {
    return withFamilies({QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"),
                         QStringLiteral("IPA明朝"), QStringLiteral("Noto Serif CJK JP"),
                         QStringLiteral("serif")},
                        pixelSize);
}

QFont GothicFont(int pixelSize) {
    return withFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Yu Gothic UI"),
                         QStringLiteral("Meiryo UI"), QStringLiteral("MS UI Gothic"),
                         QStringLiteral("IPAPGothic"),
                         QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
                         QStringLiteral("sans-serif")},
                        pixelSize);
}

} // namespace pyx::updater
