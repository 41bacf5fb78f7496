#include "book.h"

#include "storage/textcodec.h"

#include <QFile>
#include <QStringList>

#include <random>

namespace BenchBook {

namespace {

// Common surnames over the alphabet; a few start with a small letter or an
// accented one, and a few with no letter at all, as real books have them.
const char* const LastNames[] = {
    "Adams",     "Abbott",   "Allen",     "Bailey",   "Baker",    "Brown",    "Bennett",
    "Carter",    "Clark",    "Collins",   "Davis",    "Dixon",    "Edwards",  "Evans",
    "Ellis",     "Fisher",   "Foster",    "Garcia",   "Green",    "Gray",     "Harris",
    "Hughes",    "Hall",     "Irwin",     "Ingram",   "Jackson",  "Johnson",  "Jones",
    "King",      "Kelly",    "Knight",    "Lewis",    "Lee",      "Lopez",    "Martin",
    "Miller",    "Moore",    "Nelson",    "Norris",   "Owens",    "Olsen",    "Parker",
    "Phillips",  "Powell",   "Quinn",     "Quigley",  "Roberts",  "Robinson", "Reed",
    "Smith",     "Scott",    "Stewart",   "Thompson", "Turner",   "Taylor",   "Underwood",
    "Upton",     "Vance",    "Vaughn",    "Walker",   "White",    "Wilson",   "Xavier",
    "Xiong",     "Young",    "York",      "Zimmerman", "Zhang",   "de Vries", "van Dyke",
    "du Pont",   "le Blanc", "McDonald",  "O'Brien",  "MacLeod",  "St. John", "Müller",
    "Møller",    "Núñez",    "Ångström",  "Élise",    "Ødegaard", "Çelik",    "Šimek",
    "Öztürk",    "Ñúñez",    "Ábrego",    "Ìtalo",    "Über",     "12th Street Deli",
    "(unknown)", "3M Service",
};
const char* const FirstNames[] = {
    "Ann",    "Bob",     "Carl",   "Dana",    "Emma",   "Frank",   "Grace",  "Henry",
    "Iris",   "Jack",    "Karen",  "Liam",    "Maria",  "Noah",    "Olivia", "Paul",
    "Quentin", "Rosa",   "Sam",    "Tina",    "Ursula", "Victor",  "Wendy",  "Xena",
    "Yusuf",  "Zoe",     "José",   "Zoë",     "André",  "Renée",   "Søren",  "Björn",
    "Chloé",  "François", "Agnès", "Mañuel",  "anne",   "jean-luc", "",      "Élodie",
};
const char* const Streets[] = {"Main Street", "Oak Avenue", "Elm Road",    "Park Lane",
                               "High Street", "Maple Drive", "Lake View",  "Cedar Court",
                               "Church Road", "Mill Lane",  "Station Road", "Rue de la Paix"};
const char* const Cities[] = {"Boston",  "Albany",   "Chicago",  "Denver",    "El Paso",
                              "Fresno",  "Houston",  "Portland", "San Diego", "Québec",
                              "Zürich",  "Montréal", "New York", "Seattle",   "Tulsa"};
const char* const States[] = {"MA", "NY", "IL", "CO", "TX", "CA", "OR", "WA", "OK", "QC", ""};
const char* const Notes[] = {
    "Met at the spring fair",
    "Call after 6 pm, not on weekends",
    "Birthday in March; likes tea",
    "Old school friend of Ann's",
    "Plumber - reliable, a bit expensive",
    "Owes me a book: \"The Long Walk\"",
    "Moved here from the coast in 1994",
    "Ask for the extension at the front desk",
};

template <typename T, size_t N>
const T& pick(std::mt19937& rng, const T (&list)[N])
{
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

QString digits(std::mt19937& rng, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + std::uniform_int_distribution<int>(0, 9)(rng));
    return s;
}

QString telephone(std::mt19937& rng, int percentEmpty)
{
    if (std::uniform_int_distribution<int>(0, 99)(rng) < percentEmpty)
        return QStringLiteral("()");
    return u'(' + digits(rng, 3) + u')' + digits(rng, 3) + u'-' + digits(rng, 4);
}

void putText(QByteArray& out, const QString& text)
{
    const QByteArray b = TextCodec::encode(text);
    out.append(char(b.size() & 0xff));
    out.append(char((b.size() >> 8) & 0xff));
    out.append(b);
}

} // namespace

QByteArray bytes()
{
    std::mt19937 rng(20240613);
    auto chance = [&rng](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    QByteArray out;
    for (int i = 0; i < Entries; ++i) {
        QString last = QString::fromUtf8(pick(rng, LastNames));
        // Some typed in small letters, some with a second part.
        if (chance(6))
            last = last.toLower();
        if (chance(8))
            last += u'-' + QString::fromUtf8(pick(rng, LastNames));
        if (chance(1))
            last.clear();
        const QString first = QString::fromUtf8(pick(rng, FirstNames));
        const QString middle = chance(40) ? QString(QChar(u'A' + i % 26)) : QString();
        const QString address1 = QString::number(1 + i % 997) + u' ' +
                                 QString::fromUtf8(pick(rng, Streets));
        const QString address2 =
            chance(20) ? QStringLiteral("Apartment %1").arg(1 + i % 40) : QString();
        const QString city = QString::fromUtf8(pick(rng, Cities));
        const QString state = QString::fromUtf8(pick(rng, States));
        const QString zip = chance(15)   ? QString()
                            : chance(30) ? digits(rng, 5) + u'-' + digits(rng, 4)
                                         : digits(rng, 5);
        const QString tel1 = telephone(rng, 5);
        const QString tel2 = telephone(rng, 60);
        const QString fax = telephone(rng, 85);
        QString mail;
        if (chance(70)) {
            const QString local =
                (first.isEmpty() ? QStringLiteral("info") : first.left(1)) + last.left(12);
            mail = local.toLower().remove(u' ') + QStringLiteral("@example.com");
        }
        QStringList lines;
        const int noteLines = chance(45) ? 0 : std::uniform_int_distribution<int>(1, 5)(rng);
        for (int n = 0; n < noteLines; ++n)
            lines << QString::fromUtf8(pick(rng, Notes));
        const QString comments = lines.join(QStringLiteral("\r\n"));

        for (const QString& field : {last, first, middle, address1, address2, city, state, zip,
                                     tel1, tel2, fax, mail, comments})
            putText(out, field);
    }
    return out;
}

bool write(const QString& prefix)
{
    QFile f(prefix + QStringLiteral("quintabl.dat"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = bytes();
    return f.write(data) == data.size() && f.flush();
}

QString rareName()
{
    return QStringLiteral("ngstr"); // in "Ångström" only
}

} // namespace BenchBook
