#include "convert/mapping.h"
#include "convert/syncmerge.h"
#include "convert/vcard.h"
#include "convert/vcardedit.h"
#include "entryfixture.h"

#include <QTest>

// The decisions of a sync, apart from the files: merging an entry's fields
// with its card's, finding a changed entry again, the guard against emptying
// a side, and writing an entry's change into a card in place.
class TestSyncMerge : public QObject
{
    Q_OBJECT
private slots:
    void mergeFields_data();
    void mergeFields();
    void pairChangedEntries_data();
    void pairChangedEntries();
    void matchEqual();
    void removalGuard_data();
    void removalGuard();
    void writeIntoCard_data();
    void writeIntoCard();
    void newCardReadsBack();
};

Q_DECLARE_METATYPE(SyncPrefer)

namespace {

using Ints = QList<int>;

enum F { Last, First, Middle, Addr1, Addr2, City, State, Zip, Tel1, Tel2, Fax, Mail, Notes };

// Sets fields by their names: "City=Albany".
void change(EntryRecord* e, const QStringList& changes)
{
    for (const QString& change : changes) {
        const qsizetype eq = change.indexOf(u'=');
        int field = -1;
        for (int f = 0; f < EntryRecord::FieldCount; ++f) {
            if (FieldName(f) == change.left(eq))
                field = f;
        }
        QVERIFY2(field >= 0, qPrintable("no field " + change.left(eq)));
        e->field(field) = change.mid(eq + 1);
    }
}

// Ann Lee with `changes`.
EntryRecord ann(const QStringList& changes = {})
{
    EntryRecord e = entryOf({"Lee", "Ann", "", "1 Main St", "", "Springfield", "IL", "62701",
                             "(617)555-0100", "()", "()", "ann@example.org", ""});
    change(&e, changes);
    return e;
}

EntryRecord readCard(const QByteArray& bytes)
{
    const QList<VCard> cards = ReadVCards(bytes);
    return cards.isEmpty() ? EntryRecord() : ContactFromVCard(cards.first()).entry;
}

} // namespace

void TestSyncMerge::mergeFields_data()
{
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QStringList>("card");
    QTest::addColumn<SyncPrefer>("prefer");
    QTest::addColumn<QStringList>("merged");
    QTest::addColumn<Ints>("fromBook");
    QTest::addColumn<Ints>("fromCard");
    QTest::addColumn<Ints>("conflicts");
    QTest::addColumn<bool>("settled");

    const SyncPrefer none = SyncPrefer::None;
    QTest::newRow("nothing changed") << QStringList{} << QStringList{} << QStringList{} << none
                                     << QStringList{} << Ints{} << Ints{} << Ints{} << true;
    QTest::newRow("changed in the book: to the card")
        << QStringList{} << QStringList{"Tel1=(617)555-0177"} << QStringList{} << none
        << QStringList{"Tel1=(617)555-0177"} << Ints{Tel1} << Ints{} << Ints{} << true;
    QTest::newRow("changed on the card: to the book")
        << QStringList{} << QStringList{} << QStringList{"EMail=ann@lee.example"} << none
        << QStringList{"EMail=ann@lee.example"} << Ints{} << Ints{Mail} << Ints{} << true;
    QTest::newRow("different fields on both sides merge")
        << QStringList{} << QStringList{"City=Albany", "Tel2=(518)555-0001"}
        << QStringList{"EMail=ann@lee.example"} << none
        << QStringList{"City=Albany", "Tel2=(518)555-0001", "EMail=ann@lee.example"}
        << Ints{City, Tel2} << Ints{Mail} << Ints{} << true;
    QTest::newRow("the same change on both sides is no conflict")
        << QStringList{} << QStringList{"City=Albany"} << QStringList{"City=Albany"} << none
        << QStringList{"City=Albany"} << Ints{} << Ints{} << Ints{} << true;
    QTest::newRow("the same field to different values is a conflict")
        << QStringList{} << QStringList{"City=Albany", "ZipCode=12207"}
        << QStringList{"City=Boston", "EMail=a@b.example"} << none
        << QStringList{"ZipCode=12207", "EMail=a@b.example"} << Ints{Zip} << Ints{Mail}
        << Ints{City} << false;
    QTest::newRow("a conflict settled for the book")
        << QStringList{} << QStringList{"City=Albany"}
        << QStringList{"City=Boston", "EMail=a@b.example"} << SyncPrefer::Book
        << QStringList{"City=Albany", "EMail=a@b.example"} << Ints{City} << Ints{Mail} << Ints{City}
        << true;
    QTest::newRow("a conflict settled for the cards")
        << QStringList{} << QStringList{"City=Albany", "ZipCode=12207"}
        << QStringList{"City=Boston"} << SyncPrefer::Cards
        << QStringList{"City=Boston", "ZipCode=12207"} << Ints{Zip} << Ints{City} << Ints{City}
        << true;
    // A card cannot hold the middle initial "Jo": it reads it as "J".
    QTest::newRow("what a card cannot hold exactly is no change on the card")
        << QStringList{"MiddleInitial=Jo"} << QStringList{"MiddleInitial=Jo"}
        << QStringList{"MiddleInitial=J"} << none << QStringList{"MiddleInitial=Jo"} << Ints{}
        << Ints{} << Ints{} << true;
    QTest::newRow("but a change in the book goes to the card")
        << QStringList{"MiddleInitial=Jo"} << QStringList{"MiddleInitial=K"}
        << QStringList{"MiddleInitial=J"} << none << QStringList{"MiddleInitial=K"} << Ints{Middle}
        << Ints{} << Ints{} << true;
    QTest::newRow("the book's value read through a card is the card's: no conflict")
        << QStringList{"MiddleInitial=K"} << QStringList{"MiddleInitial=Jo"}
        << QStringList{"MiddleInitial=J"} << none << QStringList{"MiddleInitial=Jo"} << Ints{}
        << Ints{} << Ints{} << true;
}

void TestSyncMerge::mergeFields()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, book);
    QFETCH(QStringList, card);
    QFETCH(SyncPrefer, prefer);
    QFETCH(QStringList, merged);
    QFETCH(Ints, fromBook);
    QFETCH(Ints, fromCard);
    QFETCH(Ints, conflicts);
    QFETCH(bool, settled);

    // Each side is the base with its own changes.
    const FieldMerge m = MergeFields(ann(base), ann(base + book), ann(base + card), prefer);
    QCOMPARE(m.settled, settled);
    QCOMPARE(m.conflicts, conflicts);
    QCOMPARE(m.fromBook, fromBook);
    QCOMPARE(m.fromCard, fromCard);
    if (settled)
        QCOMPARE(fieldsOf(m.merged), fieldsOf(ann(base + merged)));
}

void TestSyncMerge::pairChangedEntries_data()
{
    using Pairs = QList<QPair<int, int>>;
    QTest::addColumn<QList<QStringList>>("vanished");
    QTest::addColumn<QList<QStringList>>("appeared");
    QTest::addColumn<Pairs>("pairs");

    QTest::newRow("one changed entry") << QList<QStringList>{{"City=Albany"}}
                                       << QList<QStringList>{{"City=Boston"}} << Pairs{{0, 0}};
    QTest::newRow("by name among others")
        << QList<QStringList>{{"LastName=Ng", "Tel1=()", "EMail="}, {"City=Albany"}}
        << QList<QStringList>{{"City=Boston"}, {"LastName=Ortiz", "Tel1=()", "EMail="}}
        << Pairs{{1, 0}};
    QTest::newRow("renamed, the same telephone")
        << QList<QStringList>{{}} << QList<QStringList>{{"LastName=Lee-Smith"}} << Pairs{{0, 0}};
    QTest::newRow("renamed, the same telephone in another field")
        << QList<QStringList>{{}}
        << QList<QStringList>{{"LastName=Smith", "Tel1=()", "Tel2=(617)555-0100"}} << Pairs{{0, 0}};
    QTest::newRow("renamed, the same e-mail in other letters")
        << QList<QStringList>{{"Tel1=()"}}
        << QList<QStringList>{{"LastName=Smith", "Tel1=()", "EMail=Ann@Example.org"}}
        << Pairs{{0, 0}};
    QTest::newRow("two vanished of one name: neither")
        << QList<QStringList>{{"Tel1=()", "EMail="}, {"Tel1=()", "EMail=", "City=X"}}
        << QList<QStringList>{{"Tel1=()", "EMail=", "City=Y"}} << Pairs{};
    QTest::newRow("two appeared of one name: neither")
        << QList<QStringList>{{"Tel1=()", "EMail="}}
        << QList<QStringList>{{"Tel1=()", "EMail=", "City=X"}, {"Tel1=()", "EMail=", "City=Y"}}
        << Pairs{};
    QTest::newRow("a telephone two appeared share: neither")
        << QList<QStringList>{{"LastName=A"}} << QList<QStringList>{{"LastName=B"}, {"LastName=C"}}
        << Pairs{};
    QTest::newRow("empty telephones and e-mail pair nothing")
        << QList<QStringList>{{"LastName=A", "Tel1=()", "EMail="}}
        << QList<QStringList>{{"LastName=B", "Tel1=()", "EMail="}} << Pairs{};
    QTest::newRow("names first, then telephones among the rest")
        << QList<QStringList>{{"LastName=A"}, {"LastName=B", "Tel1=(1)2"}}
        << QList<QStringList>{{"LastName=C", "Tel1=(1)2"}, {"LastName=A", "Tel1=(9)9"}}
        << Pairs{{0, 1}, {1, 0}};
}

void TestSyncMerge::pairChangedEntries()
{
    using Pairs = QList<QPair<int, int>>;
    QFETCH(QList<QStringList>, vanished);
    QFETCH(QList<QStringList>, appeared);
    QFETCH(Pairs, pairs);
    QList<EntryRecord> v, a;
    for (const QStringList& changes : vanished)
        v.append(ann(changes));
    for (const QStringList& changes : appeared)
        a.append(ann(changes));
    Pairs got = PairChangedEntries(v, a);
    std::sort(got.begin(), got.end());
    QCOMPARE(got, pairs);
}

void TestSyncMerge::matchEqual()
{
    // Equal entries pair once each, in order; through a card "Jo" is "J".
    const QList<EntryRecord> from{ann(), ann({"City=X"}), ann(), ann({"MiddleInitial=Jo"})};
    const QList<EntryRecord> to{ann({"MiddleInitial=J"}), ann(), ann({"City=X"}), ann()};
    QCOMPARE(MatchEqual(from, to), (QList<int>{1, 2, 3, -1}));
    QCOMPARE(MatchEqual(from, to, true), (QList<int>{1, 2, 3, 0}));
    QCOMPARE(MatchEqual({ann(), ann()}, {ann()}), (QList<int>{0, -1}));
}

void TestSyncMerge::removalGuard_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("needsForce");
    QTest::newRow("nothing of nothing") << 0 << 0 << false;
    QTest::newRow("nothing") << 0 << 10 << false;
    QTest::newRow("the only one") << 1 << 1 << true;
    QTest::newRow("all of five") << 5 << 5 << true;
    QTest::newRow("one of two") << 1 << 2 << false;
    QTest::newRow("five of six: not more than 5") << 5 << 6 << false;
    QTest::newRow("six of eleven") << 6 << 11 << true;
    QTest::newRow("six of twelve: not more than half") << 6 << 12 << false;
    QTest::newRow("half of many") << 1500 << 3000 << false;
    QTest::newRow("more than half of many") << 1501 << 3000 << true;
}

void TestSyncMerge::removalGuard()
{
    QFETCH(int, removed);
    QFETCH(int, held);
    QFETCH(bool, needsForce);
    QCOMPARE(RemovalNeedsForce(removed, held), needsForce);
}

void TestSyncMerge::writeIntoCard_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QStringList>("changes"); // to the entry the card reads as
    QTest::addColumn<QByteArray>("written");  // empty: refused

    const QByteArray phone = "BEGIN:VCARD\r\n"
                             "VERSION:3.0\r\n"
                             "UID:ann-1\r\n"
                             "N:Lee;Ann;;;\r\n"
                             "FN:Ann Lee\r\n"
                             "TEL;TYPE=CELL:(617) 555-0100\r\n"
                             "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP///////"
                             "//\r\n ////////w==\r\n"
                             "TEL;TYPE=WORK:555 0101\r\n"
                             "BDAY:1980-04-02\r\n"
                             "TEL;TYPE=HOME:555 0102\r\n"
                             "X-RINGTONE:marimba\r\n"
                             "END:VCARD\r\n";
    const auto replaced = [](QByteArray text, const QByteArray& from, const QByteArray& to) {
        return text.replace(from, to);
    };
    QTest::newRow("Tel1: only its own line, TYPE kept")
        << phone << QStringList{"Tel1=(617)555-0177"}
        << replaced(phone, "TEL;TYPE=CELL:(617) 555-0100", "TEL;TYPE=CELL:(617)555-0177");
    QTest::newRow("Tel2: the second voice telephone")
        << phone << QStringList{"Tel2=()555 0199"}
        << replaced(phone, "TEL;TYPE=WORK:555 0101", "TEL;TYPE=WORK:555 0199");
    QTest::newRow("a fax number: a new line behind the last telephone")
        << phone << QStringList{"FaxBeeper=(617)555-0109"}
        << replaced(phone, "TEL;TYPE=HOME:555 0102\r\n",
                    "TEL;TYPE=HOME:555 0102\r\nTEL;TYPE=FAX:(617)555-0109\r\n");
    // An empty value is no telephone to a reader: the emptied one names the
    // field it keeps empty.
    QTest::newRow("Tel1 emptied: kept empty, or the next one would move up")
        << phone << QStringList{"Tel1=()"}
        << replaced(phone, "TEL;TYPE=CELL:(617) 555-0100",
                    "TEL;TYPE=CELL;X-QUINTABELL-FIELD=Tel1:");
    const QByteArray withFax = replaced(phone, "BDAY", "TEL;TYPE=FAX:555 0109\r\nBDAY");
    QTest::newRow("the only fax emptied: its line goes")
        << withFax << QStringList{"FaxBeeper=()"} << phone;
    QTest::newRow("an e-mail address: a new line at the end")
        << phone << QStringList{"EMail=ann@example.org"}
        << replaced(phone, "END:VCARD", "EMAIL;TYPE=INTERNET:ann@example.org\r\nEND:VCARD");
    QTest::newRow("comments, escaped")
        << phone << QStringList{"Comments=Call; after 6\r\nnot Sundays, thanks"}
        << replaced(phone, "END:VCARD",
                    "NOTE:Call\\; after 6\\nnot Sundays\\, thanks\r\nEND:VCARD");

    const QByteArray named = "BEGIN:VCARD\r\nVERSION:3.0\r\n"
                             "N:Lee;Ann;Marie Claire;Dr.;\r\n"
                             "FN:Dr. Ann Marie Claire Lee\r\n"
                             "ADR;TYPE=HOME:;;1 Main St\\nApt 4;Springfield;IL;62701;USA\r\n"
                             "END:VCARD\r\n";
    QTest::newRow("first name: middle names and prefix kept, FN follows")
        << named << QStringList{"FirstName=Anne"}
        << replaced(replaced(named, "Lee;Ann;", "Lee;Anne;"), "Dr. Ann Marie", "Dr. Anne Marie");
    QTest::newRow("city: the street the book holds as one line is kept")
        << named << QStringList{"City=Albany"} << replaced(named, "Springfield", "Albany");
    QTest::newRow("street: written as the book has it")
        << named << QStringList{"Address1=2 Elm St"}
        << replaced(named, "1 Main St\\nApt 4", "2 Elm St");
    QTest::newRow("the middle initial: its own component")
        << named << QStringList{"MiddleInitial=K"}
        << replaced(replaced(named, "Marie Claire;", "K;"), "Ann Marie Claire Lee", "Ann K Lee");
    const QByteArray nickname = replaced(named, "FN:Dr. Ann Marie Claire Lee", "FN:Annie");
    QTest::newRow("an FN of the user's own is kept")
        << nickname << QStringList{"LastName=Ling"} << replaced(nickname, "N:Lee;", "N:Ling;");

    const QByteArray company = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Acme Widgets\r\n"
                               "ORG:Acme Widgets\r\nEND:VCARD\r\n";
    // A company's card: its name is the last name, and the name changed in
    // the book goes into N and the FN made from it.
    QTest::newRow("a company's name from FN: N is written")
        << company << QStringList{"LastName=Tools"}
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Tools\r\nN:Tools;;;;\r\n"
                      "ORG:Acme Widgets\r\nEND:VCARD\r\n");

    const QByteArray unix = "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nNOTE:A note long enough "
                            "to be folded by the phone that wrote it, over\n  two lines\n"
                            "EMAIL:ann@example.org\nEND:VCARD\n";
    QTest::newRow("line ends and folds of the other lines kept")
        << unix << QStringList{"EMail=ann@lee.example"}
        << replaced(unix, "EMAIL:ann@example.org", "EMAIL:ann@lee.example");
    const QByteArray grouped = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
                               "item1.TEL;type=pref:555 0100\r\nitem1.X-ABLabel:Boat\r\n"
                               "END:VCARD\r\n";
    QTest::newRow("a property's group kept")
        << grouped << QStringList{"Tel1=()555 0111"}
        << replaced(grouped, "item1.TEL;type=pref:555 0100", "item1.TEL;type=pref:555 0111");
    const QByteArray four = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\n"
                            "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-617-555-0100\r\n"
                            "END:VCARD\r\n";
    QTest::newRow("vCard 4: a tel: value keeps its scheme")
        << four << QStringList{"Tel1=()+1-617-555-0199"}
        << replaced(four, "tel:+1-617-555-0100", "tel:+1-617-555-0199");
    const QByteArray old = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\n"
                           "NOTE;ENCODING=QUOTED-PRINTABLE:first=0D=0Asecond\r\n"
                           "TEL;CELL:555 0100\r\nEND:VCARD\r\n";
    QTest::newRow("vCard 2.1: a note in quoted-printable UTF-8")
        << old << QStringList{"Comments=Z\u00fcrich\r\nlater"}
        << replaced(old, "NOTE;ENCODING=QUOTED-PRINTABLE:first=0D=0Asecond",
                    "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Z=C3=BCrich=0D=0Alater");
    QTest::newRow("vCard 2.1: a plain telephone stays plain")
        << old << QStringList{"Tel1=()555 0111"} << replaced(old, "CELL:555 0100", "CELL:555 0111");

    const QByteArray twoMails = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
                                "EMAIL:ann@example.org\r\nEMAIL:ann@work.example\r\nEND:VCARD\r\n";
    QTest::newRow("refused: emptying the e-mail would bring up the second one")
        << twoMails << QStringList{"EMail="} << QByteArray();
    QTest::newRow("nothing changed: the very bytes") << phone << QStringList{} << phone;
}

void TestSyncMerge::writeIntoCard()
{
    QFETCH(QByteArray, card);
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, written);

    EntryRecord now = readCard(card);
    change(&now, changes);
    QByteArray out;
    QString why;
    const bool ok = WriteEntryIntoCard(card, now, &out, &why);
    if (written.isEmpty()) {
        QVERIFY2(!ok, out.constData());
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(out, written);
    // The import reads the written card as the entry.
    QCOMPARE(fieldsOf(readCard(out)), fieldsOf(now));
}

void TestSyncMerge::newCardReadsBack()
{
    const EntryRecord e = ann({"Comments=two\r\nlines", "Tel2=()+1 617 555 0101"});
    const QByteArray card = NewCardOf(e, QStringLiteral("5b1c-uid"));
    QVERIFY2(card.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:5b1c-uid\r\n"), card.constData());
    QCOMPARE(fieldsOf(readCard(card)), fieldsOf(e));
}

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_syncmerge.moc"
