#include "tcpip/PortNumber.h"

namespace pyx {

int ReadPortSetting(const IniFile& ini, const std::string& section, const std::string& key, int def,
                    std::vector<std::string>& notes) {
    const auto v = ini.integer(section, key);
    if (!v) return def;
    if (IsPortNumber(*v)) return int(*v);
    notes.push_back("設定ファイルの " + key + "=" + std::to_string(*v) +
                    " はポート番号の範囲（0～65535）外です。" + std::to_string(def) +
                    " を使います");
    return def;
}

} // namespace pyx
