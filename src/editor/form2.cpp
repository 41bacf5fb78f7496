#include "editor/form2.h"

#include "mainwindow/controls.h"
#include "mainwindow/mainview.h"
#include "mainwindow/pictures.h"
#include "platform/widgets/framebox.h"
#include "platform/widgets/helpviewer.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/twips.h"
#include "storage/entrystore.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextCursor>

namespace {

constexpr int EditorWidth = 6195;  // twips
constexpr int EditorHeight = 5400; // twips

QPixmap enlarged(const QPixmap& picture, int size)
{
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    const QPixmap big = picture.scaled(picture.size() * 2);
    QPainter p(&out);
    p.drawPixmap((size - big.width()) / 2, (size - big.height()) / 2, big);
    return out;
}

QString fieldName(int box)
{
    static const char* const names[16] = {"",
                                          "first name",
                                          "last name",
                                          "middle initial",
                                          "address",
                                          "address",
                                          "city",
                                          "state",
                                          "zip code",
                                          "telephone 1 area code",
                                          "telephone 1",
                                          "telephone 2 area code",
                                          "telephone 2",
                                          "fax/beeper area code",
                                          "fax/beeper",
                                          "e-mail"};
    return QLatin1String(names[box]);
}

const QColor Yellow = bgr(0x0000FFFF);
const QColor Green = bgr(0x0000C000);
const QColor Blue = bgr(0x00C00000);

} // namespace

bool SplitTelephone(const QString& stored, QString* area, QString* number)
{
    // The area code ends at the first ")". For every text the editor stores
    // (an area code of up to three characters) that ")" is at position 2 to
    // 4 and the boxes come back as they were typed; a longer area code from
    // elsewhere comes back whole too.
    const qsizetype close = stored.indexOf(u')', 1);
    if (stored.startsWith(u'(') && close >= 1) {
        *area = stored.mid(1, close - 1);
        *number = stored.mid(close + 1);
        return true;
    }
    // Not in that form: shown without losing a character, but the boxes can
    // no longer give the text back.
    if (stored.startsWith(u'(')) {
        *area = stored.mid(1, 3);
        *number = stored.mid(4);
    } else {
        area->clear();
        *number = stored;
    }
    return false;
}

Form2::Form2(MainView& main, Mode mode, int helpContext)
    : ModalDialog(main.ownerWindow()), m_main(main)
{
    setObjectName(QStringLiteral("Form2"));
    // Load: the main window stays disabled while the editor is open.
    m_main.ownerWindow()->setEnabled(false);
    build();

    const bool isNew = mode == Mode::New;
    setWindowTitle(isNew ? QStringLiteral("New Entry") : QStringLiteral("Open Entry"));
    Label12->setText(QStringLiteral("Entry #%1").arg(isNew ? EntryCount + 1 : m_main.currentRow()));
    (isNew ? Image1 : Image2)->show();
    if (helpContext)
        HelpViewer::setHelpContext(this, helpContext);
    if (!isNew)
        fillFromCurrentEntry();

    // Centred over the main window.
    const double left = m_main.leftTwips() + (m_main.widthTwips() - EditorWidth) / 2.0;
    const double top = m_main.topTwips() + (m_main.heightTwips() - EditorHeight) / 2.0;
    moveToTwips(int(left), int(top));
}

Form2::~Form2() = default;

void Form2::build()
{
    setClientSizeTwips(EditorWidth, EditorHeight);
    setFont(windowFont());
    const QFont regular = regularFont();
    const QFont bold = windowFont();

    Label12 = new QLabel(this);
    Label12->setObjectName(QStringLiteral("Label12"));
    Label12->setFont(regular);
    Label12->setTextFormat(Qt::PlainText);
    Twips::place(Label12, 1080, 240, 1815, 195);

    Image1 = new ImageBox(this, QStringLiteral("Image1"));
    Twips::place(Image1, 225, 30, 660, 570);
    Image1->setPicture(
        enlarged(Pictures::toolButton(Pictures::ToolButton::New, Pictures::Look::Normal),
                 Twips::toPixels(570)));
    Image1->hide();
    Image2 = new ImageBox(this, QStringLiteral("Image2"));
    Twips::place(Image2, 300, 60, 690, 525);
    Image2->setPicture(
        enlarged(Pictures::toolButton(Pictures::ToolButton::Open, Pictures::Look::Normal),
                 Twips::toPixels(525)));
    Image2->hide();

    const struct
    {
        const char* name;
        int l, t;
        QPixmap (*picture)();
    } images[] = {{"Image4", 300, 810, &Pictures::nameBannerPicture},
                  {"Image5", 345, 2040, &Pictures::addressPicture},
                  {"Image3", 360, 4020, &Pictures::telephonePicture}};
    for (const auto& im : images) {
        auto* image = new ImageBox(this, QLatin1String(im.name));
        Twips::place(image, im.l, im.t, 480, 480);
        image->setPicture(enlarged(im.picture(), Twips::toPixels(480)));
    }

    const struct
    {
        const char* name;
        const char* caption;
        int l, t, w;
    } labels[] = {
        {"Label2", "First Name", 990, 780, 1065}, {"Label1", "Last Name", 3000, 780, 975},
        {"Label3", "MI", 5475, 780, 255},         {"Label4", "Address", 1050, 1620, 1440},
        {"Label5", "City", 1050, 2580, 1440},     {"Label6", "State", 3600, 2580, 465},
        {"Label7", "Zip Code", 4275, 2580, 840},  {"Label8", "Tel 1", 960, 3600, 765},
        {"Label9", "Tel 2", 960, 4020, 765},      {"Label10", "Fax/Beeper", 960, 4440, 990},
        {"Label11", "E-Mail", 960, 4860, 840},
    };
    for (const auto& l : labels) {
        auto* label = new QLabel(QLatin1String(l.caption), this);
        label->setObjectName(QLatin1String(l.name));
        label->setFont(bold);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, bgr(0x00000000));
        label->setPalette(pal);
        Twips::place(label, l.l, l.t, l.w, 195);
    }

    const struct
    {
        int l, t, w, max;
    } boxes[16] = {
        {0, 0, 0, 0},           {900, 1020, 1815, 50},  {2925, 1020, 2265, 50},
        {5400, 1020, 375, 5},   {975, 1860, 4740, 50},  {975, 2220, 4740, 50},
        {975, 2820, 2565, 50},  {3675, 2820, 390, 3},   {4200, 2820, 1515, 11},
        {2025, 3540, 465, 3},   {2625, 3540, 1890, 20}, {2025, 3960, 465, 3},
        {2625, 3960, 1890, 20}, {2025, 4380, 465, 3},   {2625, 4380, 1890, 20},
        {2025, 4800, 2490, 50},
    };
    for (int i = 1; i <= 15; ++i) {
        auto* edit = new TextBox(this);
        edit->setObjectName(QStringLiteral("Text%1").arg(i));
        edit->setFont(regular);
        // Limits typing only: an opened entry's texts are shown whole.
        edit->setTypingLimit(boxes[i].max);
        Twips::place(edit, boxes[i].l, boxes[i].t, boxes[i].w, 285);
        Text[i] = edit;
    }
    // Named by the captions beside them, for a screen reader: the labels are
    // not their buddies, and each telephone has two boxes.
    const char* const spoken[16] = {
        "",         "First Name",           "Last Name",  "MI",
        "Address",  "Address, second line", "City",       "State",
        "Zip Code", "Tel 1 area code",      "Tel 1",      "Tel 2 area code",
        "Tel 2",    "Fax/Beeper area code", "Fax/Beeper", "E-Mail"};
    for (int i = 1; i <= 15; ++i)
        Text[i]->setAccessibleName(QLatin1String(spoken[i]));
    Text[3]->setAccessibleDescription(QStringLiteral("Middle initial"));

    auto button = [&regular](const char* name, const char* caption, QWidget* parent, int l, int t,
                             int w, int h) {
        auto* b = new QPushButton(QLatin1String(caption), parent);
        b->setObjectName(QLatin1String(name));
        b->setFont(regular);
        Twips::place(b, l, t, w, h);
        return b;
    };
    Command1 = button("Command1", "OK", this, 4860, 3480, 1140, 435);
    Command1->setDefault(true);
    Command2 = button("Command2", "Cancel", this, 4860, 3990, 1140, 435);
    Command3 = button("Command3", "Comments...", this, 4860, 4740, 1140, 435);

    Frame1 = new FrameBox(QStringLiteral("Comments"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(regular);
    Frame1->setAutoFillBackground(true);
    Twips::place(Frame1, 45, 60, 6090, 5250);
    Text17 = new MultiLineTextBox(Frame1);
    Text17->setObjectName(QStringLiteral("Text17"));
    Text17->setFont(regular);
    Text17->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text17->setTabChangesFocus(true);
    Text17->setAccessibleName(QStringLiteral("Comments"));
    Twips::place(Text17, 180, 300, 5730, 2595);
    Command5 = button("Command5", "OK", Frame1, 3285, 3120, 1215, 375);
    Command4 = button("Command4", "Cancel", Frame1, 4590, 3120, 1215, 375);
    setCancelButton(Command4); // Esc belongs to the panel alone
    Frame1->hide();
    Frame1->raise();

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form2::Command5_Click);
}

void Form2::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    const struct
    {
        int l, t, w, h;
        QColor fill;
    } panels[] = {{180, 720, 5835, 675, Yellow},
                  {180, 1560, 5835, 1695, Green},
                  {180, 3420, 4485, 1815, Blue}};
    for (const auto& panel : panels) {
        p.setBrush(panel.fill);
        p.drawRect(Twips::rect(panel.l, panel.t, panel.w, panel.h).adjusted(0, 0, -1, -1));
    }
}

void Form2::fillFromCurrentEntry()
{
    const EntryRecord& e = CurrentEntry;
    Text[1]->setText(e.FirstName);
    Text[2]->setText(e.LastName);
    Text[3]->setText(e.MiddleInitial);
    Text[4]->setText(e.Address1);
    Text[5]->setText(e.Address2);
    Text[6]->setText(e.City);
    Text[7]->setText(e.State);
    Text[8]->setText(e.ZipCode);
    const QString* telephones[3] = {&e.Tel1, &e.Tel2, &e.FaxBeeper};
    for (int field = 0; field < 3; ++field) {
        ShownTelephone& shown = m_telephones[size_t(field)];
        shown.opened = true;
        shown.stored = *telephones[field];
        SplitTelephone(shown.stored, &shown.area, &shown.number);
        Text[9 + 2 * field]->setText(shown.area);
        Text[10 + 2 * field]->setText(shown.number);
    }
    Text[15]->setText(e.EMail);
    Text16 = e.Comments;
    for (int i = 1; i <= 15; ++i)
        Text[i]->setCursorPosition(0);
}

void Form2::fillCurrentEntry() const
{
    EntryRecord& e = CurrentEntry;
    e.FirstName = Text[1]->text();
    e.LastName = Text[2]->text();
    e.MiddleInitial = Text[3]->text();
    e.Address1 = Text[4]->text();
    e.Address2 = Text[5]->text();
    e.City = Text[6]->text();
    e.State = Text[7]->text();
    e.ZipCode = Text[8]->text();
    e.Tel1 = telephoneText(0);
    e.Tel2 = telephoneText(1);
    e.FaxBeeper = telephoneText(2);
    e.EMail = Text[15]->text();
    e.Comments = Text16;
}

QString Form2::telephoneText(int field) const
{
    const QString area = Text[9 + 2 * field]->text();
    const QString number = Text[10 + 2 * field]->text();
    // Boxes left as they were opened keep the stored text, even one that
    // they could not give back ("5550100" without brackets).
    const ShownTelephone& shown = m_telephones[size_t(field)];
    if (shown.opened && area == shown.area && number == shown.number)
        return shown.stored;
    return u'(' + area + u')' + number;
}

static QString commentsProblem(const QString& comments)
{
    if (const QString c = TextCodec::firstUnencodable(comments); !c.isEmpty())
        return QStringLiteral("The comments hold the character \"%1\", which the phone book "
                              "cannot store. Please remove or replace it.")
            .arg(c);
    // A field is stored as at most 32767 bytes: one for each character and
    // two for each line break (CR LF). Counted so, not as the box counts.
    const qsizetype bytes = TextCodec::encode(comments).size();
    if (bytes <= MaxTextBytes)
        return QString();
    const qsizetype breaks = comments.count(QStringLiteral("\r\n"));
    const QString makeUp =
        breaks == 0 ? QStringLiteral("one for each of their %1 characters").arg(bytes)
                    : QStringLiteral("one for each of their %1 characters and two for each of "
                                     "their %2 line %3")
                          .arg(bytes - 2 * breaks)
                          .arg(breaks)
                          .arg(breaks == 1 ? QStringLiteral("break") : QStringLiteral("breaks"));
    const qsizetype over = bytes - MaxTextBytes;
    return QStringLiteral("The comments are too long to be stored. They take %1 bytes (%2), and "
                          "a field holds at most %3 bytes. Please shorten them by at least %4 "
                          "%5.")
        .arg(bytes)
        .arg(makeUp)
        .arg(MaxTextBytes)
        .arg(over)
        .arg(over == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

QString Form2::unstorableField(int* box) const
{
    for (int i = 1; i <= 15; ++i) {
        if (const QString c = TextCodec::firstUnencodable(Text[i]->text()); !c.isEmpty()) {
            *box = i;
            return QStringLiteral("The %1 holds the character \"%2\", which the phone book "
                                  "cannot store. Please remove or replace it.")
                .arg(fieldName(i), c);
        }
    }
    *box = 0;
    return commentsProblem(Text16);
}

void Form2::Command1_Click()
{
    const bool isNew = windowTitle() == QLatin1String("New Entry");
    const bool isOpen = windowTitle() == QLatin1String("Open Entry");
    if (!isNew && !isOpen)
        return;
    int box = 0;
    if (const QString problem = unstorableField(&box); !problem.isEmpty()) {
        MessageBox::ask(this, problem, MessageBox::Buttons::Ok, MessageBox::Icon::Warning,
                        windowTitle());
        // The box the message names is the one to put right, whichever
        // had the focus before.
        if (box > 0) {
            Text[box]->setFocus(Qt::OtherFocusReason);
            Text[box]->selectAll();
        }
        return;
    }
    const MessageBox::Answer answer = MessageBox::ask(
        this, isNew ? QStringLiteral("Add this new entry?") : QStringLiteral("Save changes?"),
        MessageBox::Buttons::YesNo, MessageBox::Icon::Question, windowTitle());
    if (answer != MessageBox::Answer::Yes)
        return;
    if (isNew ? saveNew() : saveChanged())
        done(QDialog::Accepted);
}

// Appends the entry, then (when `list` says so) reloads and refills; a
// failure (with the editor left open and everything typed kept) when it
// could not be stored. What the user must be told is added to `notes`.
static StoreResult storeEntry(MainView& main, QStringList* notes, bool list = true)
{
    const StoreResult r = AppendToDataFile();
    if (!r) {
        *notes << r.reason;
        // What could not be taken out of the file again is listed.
        if (r.fileChanged)
            main.fillEntryList();
        return r;
    }
    if (!list)
        return r;
    if (StoreResult load = LoadIndex(qbsettings::sortkey); !load)
        *notes << load.reason;
    main.fillEntryList();
    return r;
}

static void tell(QWidget* editor, const QStringList& notes, const QString& title)
{
    if (!notes.isEmpty())
        MessageBox::ask(editor, notes.join(QStringLiteral("\n\n")), MessageBox::Buttons::Ok,
                        MessageBox::Icon::Warning, title);
}

// The book stays locked from the check to the removal, so no other copy of
// the program writes between them; what the user is told waits until the
// lock is let go. True when the editor is done.
static bool storeChanged(MainView& main, QStringList* notes)
{
    BookLock book;
    if (!book.result()) {
        *notes << book.result().reason;
        return false;
    }
    // Changed elsewhere since the card was filled: its row may now be another
    // entry's, so nothing is changed and the entry must be opened again.
    if (StoreResult r = CheckDataFile(QStringLiteral("Your changes were not saved")); !r) {
        *notes << r.reason;
        if (r.bookChanged)
            main.fillEntryList();
        return r.bookChanged;
    }
    // In a full index an appended version would land behind the index's end,
    // out of the list: the store then writes it ahead of the records there
    // and drops the old one in a single step.
    if (EntryCount >= MaxEntries) {
        const StoreResult r = ChangeEntry(main.currentRow());
        if (!r.reason.isEmpty())
            *notes << r.reason;
        if (r)
            main.fillEntryList();
        return bool(r);
    }
    // The index is not read again between the append and the removal: the
    // removal finds its row's record by the offset, which the append left
    // where it was, and reads the book again itself. The list is filled once.
    if (const StoreResult r = storeEntry(main, notes, false); !r) {
        if (r.fileChanged)
            notes->last() += QStringLiteral(" The entry as it was is kept, so the phone book "
                                            "may now hold it both as it was and as changed.");
        return false;
    }
    // The new version went to the end, so the old one is still at CurrentRow.
    const StoreResult r = RemoveEntry(main.currentRow());
    if (!r) {
        *notes << QStringLiteral("The changed entry was saved, but its old version could not be "
                                 "removed, so the phone book now holds both: %1 Please delete "
                                 "the old version yourself.")
                      .arg(r.reason);
        // Both versions are listed.
        if (!r.bookChanged)
            if (StoreResult load = LoadIndex(qbsettings::sortkey); !load)
                *notes << load.reason;
    } else if (!r.reason.isEmpty())
        *notes << r.reason;
    main.fillEntryList();
    return true;
}

bool Form2::saveNew()
{
    fillCurrentEntry();
    QStringList notes;
    const bool stored = bool(storeEntry(m_main, &notes));
    tell(this, notes, windowTitle());
    if (!stored)
        return false;
    m_another = MessageBox::ask(this, QStringLiteral("Do you wish to add another entry?"),
                                MessageBox::Buttons::YesNo, MessageBox::Icon::Question,
                                QStringLiteral("New Entry")) == MessageBox::Answer::Yes;
    return true;
}

bool Form2::saveChanged()
{
    fillCurrentEntry();
    QStringList notes;
    const bool done = storeChanged(m_main, &notes);
    tell(this, notes, windowTitle());
    return done;
}

void Form2::Command2_Click()
{
    done(QDialog::Rejected);
}

void Form2::Command3_Click()
{
    // A lone CR (books written elsewhere) is a break of its own, also before
    // a CR LF, which the box would otherwise take together as one.
    QString text = Text16;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    Text17->setPlainText(text);
    m_panelShown = Text17->document()->toRawText();
    // While the panel is shown, Enter starts a new line.
    Command1->setDefault(false);
    Frame1->show();
    Frame1->raise();
    Text17->setFocus();
}

void Form2::Command5_Click()
{
    // Comments left as they were shown keep their stored text (a lone line
    // feed, say, which the panel shows as a line break).
    const QString text = Text17->document()->toRawText() == m_panelShown ? Text16 : panelText();
    if (const QString problem = commentsProblem(text); !problem.isEmpty()) {
        MessageBox::ask(this, problem, MessageBox::Buttons::Ok, MessageBox::Icon::Warning,
                        windowTitle());
        // Back to the comments, with the character named (if one is)
        // selected there.
        Text17->setFocus(Qt::OtherFocusReason);
        selectInPanel(TextCodec::firstUnencodable(text));
        return;
    }
    Text16 = text;
    Frame1->hide();
    Command1->setDefault(true);
}

QString Form2::panelText() const
{
    // The raw text, since toPlainText() turns a no-break space into a space;
    // its paragraph and line separators are the line breaks, stored as CR LF.
    const QString raw = Text17->document()->toRawText();
    QString text;
    text.reserve(raw.size() + raw.size() / 8);
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n')
            text += QStringLiteral("\r\n");
        else
            text += c;
    }
    return text;
}

void Form2::selectInPanel(const QString& character)
{
    if (character.isEmpty())
        return;
    // The panel holds the comments with its own line breaks, which do not
    // change where a character other than a line break stands in it.
    const QString raw = Text17->document()->toRawText();
    const qsizetype at = raw.indexOf(character);
    if (at < 0)
        return;
    QTextCursor cursor = Text17->textCursor();
    cursor.setPosition(int(at));
    cursor.setPosition(int(at + character.size()), QTextCursor::KeepAnchor);
    Text17->setTextCursor(cursor);
}

void Form2::Command4_Click()
{
    Frame1->hide();
    Command1->setDefault(true);
}

void Form2::done(int result)
{
    // Unload: the main window is enabled before the editor hides, so its
    // activation finds it enabled.
    m_main.ownerWindow()->setEnabled(true);
    ModalDialog::done(result);
}
