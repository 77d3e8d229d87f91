#include "CarriedPayloads.h"

#include <QFile>

namespace pyx::updater {

namespace {
std::string resourceText(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}
} // namespace

CarriedSigning carriedSigning() {
    CarriedSigning s;
    s.manifest = resourceText(":/CARRIED/manifest");
    s.signature = resourceText(":/CARRIED/signature");
    s.trustedKeys = resourceText(":/CARRIED/keys");
    s.chipImage = resourceText(":/CARRIED/chip");
    return s;
}

} // namespace pyx::updater
