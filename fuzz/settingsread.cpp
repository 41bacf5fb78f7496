// Fuzz target: any bytes as the settings file quintabl.ini, read at start-up,
// and any text read as a setting's number.
//
// Each setting the program reads must come out as a plain reading of the
// file gives it: the first section of its name and the first key in it,
// without regard to case, blanks around the value dropped, at most 254
// bytes, and for a number the longest leading decimal number, rounded to the
// nearest whole number (halves to even), or 0 when there is none in range.
// The reading and the number here are written apart from the program's, on
// other means (std::string, std::regex, strtod), so the two check each other.

#include "fuzzsupport.h"
#include "platform/core/profile.h"
#include "platform/core/programenv.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QByteArray>
#include <QString>

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

using FuzzSupport::check;

namespace {

std::string lower(std::string s)
{
    // Names compare without regard to the case of ASCII letters; the
    // program's own names are all ASCII.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The value of `key` in `section` of `content`, as a reader of the file sees it.
std::optional<std::string> plainReading(const std::string& content, const std::string& section,
                                        const std::string& key)
{
    bool inside = false;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        std::string line = content.substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? content.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string t = trim(line);
        if (!t.empty() && t[0] == '[') {
            if (inside)
                return std::nullopt;
            const std::size_t close = t.find(']');
            const std::string name =
                trim(t.substr(1, close == std::string::npos ? close : close - 1));
            inside = lower(name) == lower(section);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (inside && eq != std::string::npos && lower(trim(line.substr(0, eq))) == lower(key)) {
            std::string value = trim(line.substr(eq + 1));
            if (value.size() > 254)
                value.resize(254);
            return value;
        }
    }
    return std::nullopt;
}

// A setting's number read the plain way; nullopt when there is none in range.
std::optional<qint64> plainNumber(const std::string& text, qint64 lowest, qint64 highest)
{
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            s += c;
    static const std::regex number("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    std::smatch m;
    if (!std::regex_search(s, m, number, std::regex_constants::match_continuous))
        return qint64(0); // no number at all reads as 0
    const double value = std::strtod(m.str(0).c_str(), nullptr);
    double whole = std::floor(value);
    const double part = value - whole;
    if (part > 0.5 || (part == 0.5 && std::fmod(whole, 2.0) != 0))
        whole += 1;
    if (!std::isfinite(whole) || whole < double(lowest) || whole > double(highest))
        return std::nullopt;
    return qint64(whole);
}

qint64 plainSetting(const std::string& content, const char* section, const char* key, qint64 lowest,
                    qint64 highest)
{
    return plainNumber(plainReading(content, section, key).value_or(std::string()), lowest, highest)
        .value_or(0);
}

void checkNumberRule(const QByteArray& input)
{
    // The ranges of the settings, and one taken from the input.
    struct Range
    {
        qint64 lowest, highest;
    };
    qint64 a = input.isEmpty() ? 0 : qint8(input.front()) * 300;
    qint64 b = input.isEmpty() ? 0 : qint8(input.back()) * 300;
    const Range ranges[] = {
        {-32768, 32767}, {INT32_MIN, INT32_MAX}, {std::min(a, b), std::max(a, b)}};
    const QString text = TextCodec::decode(input);
    for (const Range& range : ranges) {
        bool fits = true;
        const qint64 n = SettingNumber(text, range.lowest, range.highest, &fits);
        check(n >= range.lowest || n == 0, "a number below its range");
        check(n <= range.highest || n == 0, "a number above its range");
        check(fits || n == 0, "a number that does not fit is not 0");
        // Longer texts than a setting can hold are only checked for staying in range.
        if (input.size() > 254)
            continue;
        const std::optional<qint64> plain =
            plainNumber(input.toStdString(), range.lowest, range.highest);
        check(n == plain.value_or(0), "a number read otherwise than plainly",
              QStringLiteral("%1 read as %2, plainly %3").arg(text).arg(n).arg(plain.value_or(0)));
        check(fits == plain.has_value(), "a number's fit told otherwise than plainly", text);
    }
}

QString g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_NUMERIC, "C");
    g_folder = FuzzSupport::makeWorkFolder("settingsread");
    FuzzSupport::removeAtExit(g_folder);
    ProgramEnv::setProgramDirectory(g_folder.chopped(1));
    ProgramEnv::setCommandLineText(QString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    checkNumberRule(input);

    FuzzSupport::writeFile(g_folder + QStringLiteral("quintabl.ini"), input);
    LoadSettings();
    check(SettingsProblem.isEmpty(), "a readable settings file was not read", SettingsProblem);
    check(FuzzSupport::readFile(SettingsFileName()) == input, "reading changed the settings file");

    const std::string content = input.toStdString();
    check(qbsettings::toolbar == plainSetting(content, "qbsettings", "toolbar", -32768, 32767),
          "toolbar read wrong");
    check(qbsettings::sortkey == plainSetting(content, "qbsettings", "sortkey", -32768, 32767),
          "sortkey read wrong");
    check(qbsettings::quinttips == plainSetting(content, "qbsettings", "quinttips", -32768, 32767),
          "quinttips read wrong");
    check(qbsettings::mainx == plainSetting(content, "qbsettings", "mainx", INT32_MIN, INT32_MAX),
          "mainx read wrong");
    check(qbsettings::mainy == plainSetting(content, "qbsettings", "mainy", INT32_MIN, INT32_MAX),
          "mainy read wrong");
    for (int k = 0; k < 8; ++k) {
        const std::string key = "op" + std::to_string(k);
        check(FindOptions[k] == plainSetting(content, "findsettings", key.c_str(), -32768, 32767),
              "a find option read wrong", QString::fromStdString(key));
    }

    const std::string port = plainReading(content, "qbsettings", "modemport").value_or("");
    QString plainPort = TextCodec::decode(QByteArrayView(port.data(), qsizetype(port.size())));
    if (!plainPort.startsWith(u'/'))
        plainPort = plainPort.toUpper();
    check(ModemPort == plainPort, "modemport read wrong",
          ModemPort + QStringLiteral(" / ") + plainPort);

    // Any section and key, as the program's own reader would be asked for them.
    const qsizetype cut = input.indexOf('\n');
    if (cut > 0) {
        const QByteArray first = input.first(cut);
        const qsizetype eq = first.indexOf('=');
        if (eq > 0) {
            const QByteArray section = first.first(eq).trimmed();
            const QByteArray key = first.sliced(eq + 1).trimmed();
            const std::optional<std::string> plain =
                plainReading(content, section.toStdString(), key.toStdString());
            const QByteArray got = Profile::valueIn(input, section, key, "-", 255);
            check(got == (plain ? QByteArray::fromStdString(*plain) : QByteArray("-")),
                  "a key read otherwise than plainly");
        }
    }
    return 0;
}
