/*
 * Builds the main window of an address book in code, then loads its settings and index, keeps its
 * place and toolbar in step with the settings, and saves them on closing. The constructor makes
 * the widgets; load() needs them, so it comes after, and showStartupNotice() then tells what
 * load() gathered. Positions are written in twips and turned into pixels as they are applied. The
 * shared state is qbsettings, which load(), the View menu and the toolbar read or change, and
 * EntryShown, which decides whether the buttons acting on an entry are enabled.
 */
#include "mainwindow/form1.h"

#include "mainwindow/accessibility.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/pictures.h"
#include "platform/widgets/framebox.h"
#include "platform/widgets/frameplace.h"
#include "platform/widgets/helpviewer.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/twips.h"
#include "platform/widgets/windowbuttons.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QWindow>

#include <cmath>

namespace {

const QColor Grey = bgr(0x00C0C0C0);

// The toolbar buttons: name, left (twips) and whether a greyed look exists.
struct ToolButtonLayout
{
    // The stem of the object names, completed by arrayName: "NuButton" gives NuButton_0,
    // NuButton_1 and so on.
    const char* name;
    int left;
    Pictures::ToolButton picture;
    bool hasGreyed;
};
// The row number is the first index into toolButtons, and ShowEntryButtons picks its buttons by
// such an index, so rows cannot be reordered alone. The buttons it greys must have hasGreyed true,
// or they have no fourth picture to take.
const ToolButtonLayout ToolButtonLayouts[6] = {
    {"NuButton", 90, Pictures::ToolButton::New, false},
    {"OpButton", 450, Pictures::ToolButton::Open, true},
    {"PrButton", 900, Pictures::ToolButton::Print, false},
    {"FnButton", 1350, Pictures::ToolButton::Find, false},
    {"CpButton", 1800, Pictures::ToolButton::Copy, true},
    {"DelButton", 2160, Pictures::ToolButton::Delete, true},
};

// Gives each member of a control array its own object name: "Picture2" and 3 make "Picture2_3".
QString arrayName(const char* name, int index)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

// Twips positions inside a bordered box are counted from inside its border,
// which Twips::place does by placing into the box's client.
} // namespace

// The order counts: children made later lie in front of earlier siblings, the containers must
// exist before what they hold, and the signals are connected once both ends are made. Nothing is
// read from the settings here; that is left to load().
Form1::Form1()
{
    Accessibility::install();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quintabell"));
    setWindowIcon(QIcon(Pictures::windowIcon()));
    setWindowFlags(Qt::Window);
    WindowButtons::set(this, WindowButtons::Minimize | WindowButtons::Close);
    setFont(windowFont());

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("Form1_client"));
    m_central->setAutoFillBackground(true);
    // The client has a fixed size, and the layout constraint below makes the window follow it. The
    // user therefore cannot resize the window, while setClientHeight can still grow or shrink it
    // by changing this widget alone.
    m_central->setFixedSize(Twips::toPixels(DesignedWidth), Twips::toPixels(DesignedHeight));
    setCentralWidget(m_central);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildToolbar(m_central);

    MotherFrame = new PictureBox(m_central, QStringLiteral("MotherFrame"), Grey);
    // The top of 480 leaves room for the toolbar, which ends at 435. This is the layout with the
    // toolbar shown; ApplyToolbar shifts the frame from here when it is hidden.
    Twips::place(MotherFrame, 0, 480, 8790, 5340);
    buildTabs();

    Combo1 = new EntryList(MotherFrame, QStringLiteral("Combo1"));
    Twips::place(Combo1, 90, 405, 8565, 1170);
    Combo1->setFont(listFont());
    {
        QPalette pal = Combo1->palette();
        pal.setColor(QPalette::Base, Grey);
        Combo1->setPalette(pal);
    }
    // Hidden until a tab needs it. Form_Activate tests this visibility before it gives the list
    // the focus.
    Combo1->hide();
    Combo1->setAccessibleName(QStringLiteral("Entries"));
    Combo1->editField()->setAccessibleName(QStringLiteral("Entries"));
    Combo1->list()->setAccessibleName(QStringLiteral("Entries"));

    buildCard();

    Text2 = new QLineEdit(m_central);
    Text2->setObjectName(QStringLiteral("Text2"));
    Twips::place(Text2, 150, 6660, 915, 435);
    // Out of sight, it takes the focus only when given it. Were it in the
    // focus chain, a window with no tab open would give it the focus, and
    // its caret would wake the program twice a second for nothing.
    Text2->setFocusPolicy(Qt::NoFocus);
    Accessibility::leaveOut(Text2); // never seen

    buildMenus();

    // Each tab passes its own index, captured by value, so one handler serves all 29. The last of
    // them is connected too, though buildTabs hides it.
    for (int i = 0; i < 29; ++i)
        connect(Picture2[i], &PictureBox::clicked, this, [this, i] { Picture2_Click(i); });
    connect(Combo1, &EntryList::clicked, this, &Form1::Combo1_Click);
    connect(Combo1, &EntryList::gotFocus, this, &Form1::Combo1_GotFocus);
    // Form1 sees the events of these two fields before they do, so the keys typed in them can be
    // handled here without subclassing either widget.
    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
    connectCommands();
    connectTabKeys();
    buildPopups();
}

Form1::~Form1() = default;

// Each button is a stack of images in one spot. Image 0 is the face the user sees; images 1 to 3
// stay hidden and only hold the normal, pressed and greyed pictures, to be copied into image 0
// when the look changes.
void Form1::buildToolbar(QWidget* central)
{
    Picture1 = new PictureBox(central, QStringLiteral("Picture1"), Grey, true);
    Twips::place(Picture1, 0, 0, 8790, 435);
    Picture1->setAccess(PictureBox::Access::ToolBar);
    Picture1->setAccessibleName(QStringLiteral("Toolbar"));
    QWidget* strip = Picture1->client();

    for (int b = 0; b < 6; ++b) {
        const ToolButtonLayout& layout = ToolButtonLayouts[b];
        // A button without a greyed look gets three images, and its slot 3 in toolButtons is not
        // filled here. Code that reads slot 3 must keep to buttons that have one.
        const int elements = layout.hasGreyed ? 4 : 3;
        for (int e = 0; e < elements; ++e) {
            auto* image = new ImageBox(strip, arrayName(layout.name, e));
            Twips::place(image, layout.left, 35, 345, 330);
            toolButtons[b][e] = image;
        }
        toolButtons[b][1]->setPicture(Pictures::toolButton(layout.picture, Pictures::Look::Normal));
        toolButtons[b][2]->setPicture(
            Pictures::toolButton(layout.picture, Pictures::Look::Pressed));
        if (layout.hasGreyed)
            toolButtons[b][3]->setPicture(
                Pictures::toolButton(layout.picture, Pictures::Look::Greyed));
        for (int e = 1; e < elements; ++e)
            toolButtons[b][e]->hide();
        // The face starts as the normal picture, for all six. ShowEntryButtons, called from
        // load(), then greys the ones that need an entry.
        toolButtons[b][0]->setPicture(toolButtons[b][1]->picture());
    }

    auto* status = new CardLabel(strip, QStringLiteral("StatusLabel"), regularFont(), Grey, false,
                                 Qt::AlignRight | Qt::AlignTop);
    // The label starts at 3690, clear of the last button, which ends at 2160 + 345 = 2505. Its
    // text is set against the right edge, so a short tip stays away from the buttons.
    Twips::place(status, 3690, 75, 4980, 255);
    status->setStatusRole(true);
    StatusLabel = status;
}

// Indices 0 to 25 are the letters A to Z, 26 is "..." for other entries, 27 is "?" for found ones,
// and 28 is a hidden extra that takes no part in the row. The tabs stand 300 twips apart and are
// 300 wide, so they touch: tab 27 runs from 8280 to 8580.
void Form1::buildTabs()
{
    for (int i = 0; i < 29; ++i) {
        auto* tab = new PictureBox(MotherFrame, arrayName("Picture2", i), Grey);
        if (i < 28)
            Twips::place(tab, 180 + 300 * i, 60, 300, 225);
        else
            Twips::place(tab, 8550, 0, 300, 225);
        Picture2[i] = tab;
    }
    // Only the first tab gets the bitmap here; drawTabs copies it to tabs 1 to 27 and prints the
    // letters.
    Picture2[0]->setPicture(Pictures::tabBitmap());
    Picture2[0]->foreColor = bgr(0x00000000);
    Picture2[28]->hide();

    // To a screen reader the tabs are a row of page tabs; "..." and "?" are
    // read by what they hold.
    PictureBox::Group row{QAccessible::PageTabList,
                          QStringLiteral("Letter tabs"),
                          QStringLiteral("Ctrl+Page Down and Ctrl+Page Up open the next and "
                                         "the previous tab"),
                          QRect(),
                          {}};
    for (int i = 0; i < 28; ++i) {
        Picture2[i]->setAccess(PictureBox::Access::PageTab);
        Picture2[i]->setAccessibleName(i < 26    ? QString(QChar(65 + i))
                                       : i == 26 ? QStringLiteral("Others")
                                                 : QStringLiteral("Found"));
        // The group's rectangle grows to cover all 28 tabs. It starts as a null QRect, which a
        // union ignores, so the corner at 0,0 is not drawn in.
        row.rect |= Picture2[i]->geometry();
        row.members.push_back(Picture2[i]);
    }
    Picture2[26]->setAccessibleDescription(
        QStringLiteral("Entries whose sort text begins with no letter"));
    Picture2[27]->setAccessibleDescription(QStringLiteral("Entries the last search found"));
    Picture2[28]->setAccess(PictureBox::Access::Decoration);
    // The row is moved from here, so everything it holds must be added before this call.
    MotherFrame->addGroup(std::move(row));

    // Made after the tabs, so it lies in front of them: a closed tab's foot
    // runs behind the strip's lines.
    Picture3 = new PictureBox(MotherFrame, QStringLiteral("Picture3"), Grey);
    // The strip starts at 255 while the tabs reach down to 60 + 225 = 285, so it covers their
    // lowest 30 twips.
    Twips::place(Picture3, 0, 255, 8835, 135);
    Picture3->setAccess(PictureBox::Access::Decoration);
    // The lines are drawn longer than the strip is wide, so they run from edge to edge with no end
    // in sight. The black one lies on pixel row 0 and the white one just below it.
    Picture3->addLine({QStringLiteral("TabDiv2"), QPoint(0, 0), QPoint(Twips::toPixels(9465), 0),
                       bgr(0x00000000)});
    Picture3->addLine({QStringLiteral("TabDiv"), QPoint(Twips::toPixels(-300), 1),
                       QPoint(Twips::toPixels(9180), 1), bgr(0x00FFFFFF)});
}

// Lays out one entry's card. The tables give the place of each part, and the loops make the
// widgets and store them through pointers or by index, so moving a part means changing its table
// row. The rectangles of the accessible groups repeat those of the panels and must be moved with
// them.
void Form1::buildCard()
{
    Picture4 = new PictureBox(MotherFrame, QStringLiteral("Picture4"), Grey);
    Twips::place(Picture4, 45, 1620, 8640, 3735);
    Picture4->setAccessibleName(QStringLiteral("Card"));

    // Shadows first, then the panels: they are painted in this order.
    const struct
    {
        // The shapes come in pairs, a black one and then a coloured panel shifted up and to the
        // left. Shape2 at 360,240 shows as an edge below and to the right of Shape1 at 240,120.
        const char* name;
        int l, t, w, h;
        quint32 fill;
        bool rounded;
    } shapes[] = {
        {"Shape2", 360, 240, 4575, 375, 0x00000000, true},
        {"Shape1", 240, 120, 4575, 375, 0x0000FFFF, true},
        {"Shape4", 300, 840, 4755, 1455, 0x00000000, false},
        {"Shape3", 225, 720, 4755, 1515, 0x0000C000, false},
        {"Shape6", 5235, 480, 3255, 1815, 0x00000000, false},
        {"Shape5", 5115, 360, 3300, 1875, 0x00C00000, false},
    };
    for (const auto& s : shapes)
        Picture4->addShape(
            {QLatin1String(s.name), Twips::rect(s.l, s.t, s.w, s.h), bgr(s.fill), s.rounded});

    const struct
    {
        // Points at the member itself, so the loop can fill Image4, Image5 and Image3 from one
        // table.
        ImageBox** image;
        const char* name;
        int l, t, w, h;
        QPixmap (*picture)();
    } images[] = {
        {&Image4, "Image4", 315, 165, 165, 285, &Pictures::nameBannerPicture},
        {&Image5, "Image5", 405, 780, 300, 165, &Pictures::addressPicture},
        {&Image3, "Image3", 5220, 420, 330, 210, &Pictures::telephonePicture},
    };
    for (const auto& im : images) {
        *im.image = new ImageBox(Picture4, QLatin1String(im.name));
        Twips::place(*im.image, im.l, im.t, im.w, im.h);
        (*im.image)->setPicture(im.picture());
    }

    const QFont font = windowFont();
    const QColor cyan = bgr(0x00FFFF80);
    const struct
    {
        // The place in Label1, not the row's place in this table. The rows run banner, address,
        // telephones, while the indices put the telephones (3 to 6) before the address (7 to 11).
        // All twelve must appear once, because the next loop over Label1 uses each of them.
        int index;
        int l, t, w, h;
        bool boxed;
    } fields[] = {
        {0, 585, 180, 2175, 255, false},  {1, 2880, 180, 1335, 255, false},
        {2, 4320, 180, 375, 255, false},  {7, 375, 1020, 4440, 255, true},
        {8, 375, 1380, 4440, 255, true},  {9, 375, 1740, 2535, 255, true},
        {10, 3015, 1740, 495, 255, true}, {11, 3615, 1740, 1200, 255, true},
        {3, 6030, 720, 2265, 255, true},  {4, 6030, 1080, 2265, 255, true},
        {5, 6030, 1440, 2265, 255, true}, {6, 6030, 1800, 2265, 255, true},
    };
    for (const auto& f : fields) {
        Label1[f.index] = new CardLabel(Picture4, arrayName("Label1", f.index), font,
                                        f.boxed ? cyan : QColor(), f.boxed);
        Label1[f.index]->setBracketsApart(true); // an empty telephone must not read "0"
        Twips::place(Label1[f.index], f.l, f.t, f.w, f.h);
    }
    // Ordered by index in Label1, unlike the table above: entry 3 is Tel1 and entry 7 is Address
    // 1.
    const char* const fieldNames[12] = {"Last name", "First name", "Middle initial", "Tel1",
                                        "Tel2",      "Fax/Beep",   "E-Mail",         "Address 1",
                                        "Address 2", "City",       "State",          "Zip code"};
    for (int i = 0; i < 12; ++i)
        Label1[i]->setAccessibleName(QLatin1String(fieldNames[i]));
    Label1[0]->setUnspokenSuffix(QStringLiteral(","));

    const QColor blue = bgr(0x00C00000);
    const struct
    {
        CardLabel** label;
        const char* name;
        const char* caption;
        int l, t, w;
    } captions[] = {
        {&Label2, "Label2", "Tel1", 5190, 720, 615},
        {&Label3, "Label3", "Tel2", 5190, 1080, 615},
        {&Label4, "Label4", "Fax/Beep", 5190, 1440, 855},
        {&Label5, "Label5", "E-Mail", 5190, 1800, 735},
    };
    for (const auto& c : captions) {
        *c.label = new CardLabel(Picture4, QLatin1String(c.name), font, blue);
        (*c.label)->setText(QLatin1String(c.caption));
        Twips::place(*c.label, c.l, c.t, c.w, 255);
    }

    Label6 = new CardLabel(Picture4, QStringLiteral("Label6"), font, Grey, false,
                           Qt::AlignRight | Qt::AlignTop);
    Twips::place(Label6, 7515, 0, 1095, 195);

    // The banner and the panels are painted on the card; a screen reader
    // meets each as a group of the labels on it.
    Picture4->addGroup({QAccessible::Grouping,
                        QStringLiteral("Name"),
                        QString(),
                        Twips::rect(240, 120, 4575, 375),
                        {Label1[0], Label1[1], Label1[2]}});
    // The rectangle is that of Shape3, the panel without its shadow. The labels are listed in the
    // order the address is written.
    Picture4->addGroup({QAccessible::Grouping,
                        QStringLiteral("Address"),
                        QString(),
                        Twips::rect(225, 720, 4755, 1515),
                        {Label1[7], Label1[8], Label1[9], Label1[10], Label1[11]}});
    // Each caption comes directly before its value, so that "Tel1" is met just ahead of its
    // number.
    Picture4->addGroup(
        {QAccessible::Grouping,
         QStringLiteral("Telephones"),
         QString(),
         Twips::rect(5115, 360, 3300, 1875),
         {Label2, Label1[3], Label3, Label1[4], Label4, Label1[5], Label5, Label1[6]}});

    Frame3 = new FrameBox(QStringLiteral("Comments"), Picture4);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setFont(font);
    Twips::place(Frame3, 240, 2400, 8175, 1215);
    Text1 = new QPlainTextEdit(Frame3);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(font);
    // With the bar always there, the wrapping width does not change when a comment outgrows the
    // box.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setReadOnly(true);
    Text1->setAccessibleName(QStringLiteral("Comments"));
    {
        QPalette pal = Text1->palette();
        pal.setColor(QPalette::Base, Grey);
        Text1->setPalette(pal);
    }
    Twips::place(Text1, 120, 240, 7935, 855);

    // No entry is chosen yet, so the whole card, comments included, starts hidden.
    Picture4->hide();
}

void Form1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setFont(regularFont());

    // An ampersand in a caption marks the next letter as the Alt key shortcut, so "E&xit" is
    // reached by x.
    auto makeMenu = [&](const char* name, const char* caption) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(caption));
        menu->setObjectName(QLatin1String(name));
        menu->setFont(regularFont());
        return menu;
    };
    auto item = [](QMenu* menu, const QString& name, const char* caption) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(name);
        return a;
    };
    auto separator = [](QMenu* menu, const QString& name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(name);
        return a;
    };

    FileMenu = makeMenu("File", "&File");
    // A "-" makes a separator. Separators take up an index as well, so Delete is 2, Find is 4,
    // Print is 6 and Exit is 8; adding or removing one renumbers what mnuFile_Click receives.
    const char* fileCaptions[9] = {"&New", "&Open",     "&Delete", "-",    "&Find...",
                                   "-",    "&Print...", "-",       "E&xit"};
    for (int i = 0; i < 9; ++i)
        mnuFile[i] = fileCaptions[i][0] == '-'
                         ? separator(FileMenu, arrayName("mnuFile", i))
                         : item(FileMenu, arrayName("mnuFile", i), fileCaptions[i]);

    EditMenu = makeMenu("Edit", "&Edit");
    mnuEdit[0] = item(EditMenu, arrayName("mnuEdit", 0), "&Copy...");

    OptionsMenu = makeMenu("Options", "&View");
    mnuOptionsToolbar = item(OptionsMenu, QStringLiteral("mnuOptionsToolbar"), "&Toolbar");
    mnuOptionsToolbar->setCheckable(true);
    separator(OptionsMenu, QStringLiteral("mnuOptionsSep1"));
    QMenu* sort = OptionsMenu->addMenu(QStringLiteral("&Sort"));
    sort->setObjectName(QStringLiteral("mnuOptionsSort"));
    sort->setFont(regularFont());
    const char* sortCaptions[7] = {"by &Last Name", "by &First Name", "by &City",    "by &State",
                                   "by &ZipCode",   "by &Telephone",  "by C&omments"};
    // k is also the value of qbsettings::sortkey for that order, as OptionsMenu_Open relies on: 0
    // is by last name and 6 by comments. The captions cannot be reordered without changing the
    // meaning of saved keys.
    for (int k = 0; k < 7; ++k) {
        mnuSortBy[k] = item(sort, arrayName("mnuSortBy", k), sortCaptions[k]);
        mnuSortBy[k]->setCheckable(true);
    }

    HelpMenu = makeMenu("Help", "&Help");
    mnuHelp[0] = item(HelpMenu, arrayName("mnuHelp", 0), "&Contents");
    mnuHelp[1] = separator(HelpMenu, arrayName("mnuHelp", 1));
    mnuHelp[2] = item(HelpMenu, arrayName("mnuHelp", 2), "&About Quintabell");

    // The check marks are set each time the menu opens, so code that changes a setting need not
    // update the menu.
    connect(OptionsMenu, &QMenu::aboutToShow, this, &Form1::OptionsMenu_Open);
    connect(mnuOptionsToolbar, &QAction::triggered, this, &Form1::mnuOptionsToolbar_Click);
    for (int i = 0; i < 9; ++i)
        connect(mnuFile[i], &QAction::triggered, this, [this, i] { mnuFile_Click(i); });
    connect(mnuEdit[0], &QAction::triggered, this, [this] { mnuEdit_Click(0); });
}

// --- Load -------------------------------------------------------------------

void Form1::load()
{
    // Comes first because the window's place, the sort key of the index and the toolbar state
    // below are all read from qbsettings.
    LoadSettings();
    HelpViewer::setHelpFile(AppPath + QStringLiteral("quintabl.hlp"));
    placeWindow();
    // Set before drawTabs, which lets waiting events run, and before ShowEntryButtons, which reads
    // EntryShown.
    CurrentTab = NoTab;
    EntryShown = false;
    drawTabs();

    // A problem does not stop the start. Up to three notices are gathered, parted by blank lines,
    // and kept for showStartupNotice to show in a single box.
    QStringList notices;
    if (StoreResult r = LoadIndex(qbsettings::sortkey); !r)
        notices << r.reason;
    if (const QString note = StoreNotice(); !note.isEmpty())
        notices << note;
    if (!SettingsProblem.isEmpty())
        notices << SettingsProblem;
    m_startupNotice = notices.join(QStringLiteral("\n\n"));

    // The constructor's layout already has the toolbar in it, so when it is wanted it need only be
    // shown. Calling ApplyToolbar here would add its height a second time.
    if (qbsettings::toolbar == -1) {
        Picture1->show();
    } else {
        // Any value other than -1 is brought to 0, so the setting holds one of just two values
        // from here on.
        qbsettings::toolbar = 0;
        ApplyToolbar();
    }
    ShowEntryButtons();
    makeSortedRowsLater();
}

void Form1::placeWindow()
{
    // mainx holds the top and mainy the left, crosswise to what the names suggest. closeEvent
    // hands them back top first. A 0 means centred, separately for each axis, so a window saved at
    // exactly 0 is centred on that axis at the next start.
    qint64 top = qbsettings::mainx;
    qint64 left = qbsettings::mainy;
    // Halves go to the even neighbour.
    if (top == 0)
        top = qint64(std::nearbyint((Twips::screenHeight() - double(DesignedHeight)) / 2));
    if (left == 0)
        left = qint64(std::nearbyint((Twips::screenWidth() - double(DesignedWidth)) / 2));
    // Kept in twips for the exit functions, which return them unchanged if the window has not been
    // moved.
    m_placedTop = int(top);
    m_placedLeft = int(left);
    delete m_placement;
    m_placement = new FramePlacement(
        this, QPoint(Twips::toPixels(m_placedLeft), Twips::toPixels(m_placedTop)));
}

QPoint Form1::normalPosition() const
{
    // A minimised window may have been moved out of sight by the window
    // manager: its place is the one it had before.
    return isMinimized() && m_hasNormalPos ? m_normalPos : pos();
}

// Top and left are judged apart, so a window moved only sideways still keeps its exact top. At 15
// twips to a pixel, for example, a top of 1000 falls between pixels 66 and 67 and would come back
// as 990 or 1005. A match with either the place asked for or the place the window settled in
// counts as not moved.
int Form1::exitTopTwips() const
{
    // A window left where it was put keeps the place it was given to the
    // twip: pixels would round it, and a window manager that put it
    // elsewhere would move it at every start.
    const int y = normalPosition().y();
    if (m_placement && (y == m_placement->requested().y() || y == m_placement->settled().y()))
        return m_placedTop;
    return Twips::fromPixels(y);
}

int Form1::exitLeftTwips() const
{
    const int x = normalPosition().x();
    if (m_placement && (x == m_placement->requested().x() || x == m_placement->settled().x()))
        return m_placedLeft;
    return Twips::fromPixels(x);
}

// A tab gets its picture one pass before its text: pass 0 gives tab 1 the bitmap and prints A on
// tab 0. From pass 1 on, tab 0 already bears its A when its picture is copied, so picture() has to
// return the bitmap without printed text. Tab 27 lies beyond the loop's reach and gets its picture
// afterwards.
void Form1::drawTabs()
{
    const QFont font = windowFont();
    for (int i = 0; i < 26; ++i) {
        Picture2[i + 1]->setPicture(Picture2[0]->picture());
        Picture2[i]->print(QString(QChar(65 + i)), 65, 20, Picture2[i]->foreColor, font);
        // Lets the window paint between letters. Other waiting events run as well, so handlers may
        // be called while load() is still under way.
        QCoreApplication::processEvents();
    }
    Picture2[27]->setPicture(Picture2[0]->picture());
    Picture2[26]->print(QStringLiteral("..."), 65, 20, Picture2[26]->foreColor, font);
    Picture2[27]->print(QStringLiteral("?"), 65, 20, Picture2[27]->foreColor, font);
}

void Form1::showStartupNotice()
{
    if (m_startupNotice.isEmpty())
        return;
    const QString text = m_startupNotice;
    // Cleared before the box opens, so a further call made while it is up finds nothing to show.
    m_startupNotice.clear(); // told once
    MessageBox::ask(this, text, MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
}

// --- Geometry ---------------------------------------------------------------

int Form1::topTwips() const
{
    return Twips::fromPixels(pos().y());
}
int Form1::leftTwips() const
{
    return Twips::fromPixels(pos().x());
}
int Form1::widthTwips() const
{
    // Measures the client area, without the menu bar or the window's frame; heightTwips does the
    // same.
    return Twips::fromPixels(m_central->width());
}
int Form1::heightTwips() const
{
    return Twips::fromPixels(m_central->height());
}

void Form1::setClientHeight(int twips)
{
    m_central->setFixedHeight(Twips::toPixels(twips));
}

// Works by difference: it adds or takes away one toolbar height from wherever things stand now. It
// must therefore be called exactly once for each change of qbsettings::toolbar; a second call with
// the same value would shift the frame again.
void Form1::ApplyToolbar()
{
    const int h = ToolbarHeight;
    const int hp = Twips::toPixels(h);
    if (qbsettings::toolbar == -1) {
        Picture1->show();
        setClientHeight(heightTwips() + h);
        // The frame moves by the same whole number of pixels in both directions, so hiding and
        // showing the toolbar brings it back to the very pixel.
        MotherFrame->move(MotherFrame->x(), MotherFrame->y() + hp);
    } else {
        Picture1->hide();
        setClientHeight(heightTwips() - h);
        MotherFrame->move(MotherFrame->x(), MotherFrame->y() - hp);
    }
}

void Form1::mnuOptionsToolbar_Click()
{
    // Flips between -1 for shown and 0 for hidden, and has to come before ApplyToolbar, which acts
    // on the new value.
    qbsettings::toolbar = qbsettings::toolbar == -1 ? 0 : -1;
    ApplyToolbar();
}

void Form1::OptionsMenu_Open()
{
    // Clicking a checkable item flips its mark by itself, so each mark is set anew from the
    // settings. A sort key outside 0 to 6 leaves all seven unchecked.
    mnuOptionsToolbar->setChecked(qbsettings::toolbar != 0);
    for (int k = 0; k < 7; ++k)
        mnuSortBy[k]->setChecked(qbsettings::sortkey == k);
}

void Form1::ShowTip(const QString& text)
{
    StatusLabel->setText(text);
    // Painted at once, so the text can be read even if the caller goes on to long work before
    // events are handled again.
    StatusLabel->repaint();
}

void Form1::ShowEntryButtons()
{
    // Painted with the rest of the window: a refill of the entry list
    // calls this first, and three repaints of their own would each paint
    // what the window has waiting.
    for (int b : {OpButton, CpButton, DelButton}) {
        // Copies from the hidden images: 1 is the normal look and 3 the greyed one. Picture and
        // enabled state are changed together, so a button that looks grey is also disabled as an
        // action.
        toolButtons[b][0]->setPicture(toolButtons[b][EntryShown ? 1 : 3]->picture(),
                                      ImageBox::Paint::Later);
        toolButtons[b][0]->setActionEnabled(EntryShown);
    }
}

// --- Activation and closing -------------------------------------------------

bool Form1::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    // Moves made while minimised are passed over, so m_normalPos keeps the last ordinary place for
    // normalPosition to return.
    if (e->type() == QEvent::Move && !isMinimized()) {
        m_normalPos = pos();
        m_hasNormalPos = true;
    }
    // The event goes on to QMainWindow in every case; the tests above only listen in.
    return QMainWindow::event(e);
}

void Form1::Form_Activate()
{
    // Sends the keys to the entry list whenever the window becomes active, unless no list is
    // showing or the window is disabled.
    if (Combo1->isVisible() && isEnabled())
        Combo1->setFocus();
}

void Form1::bringToFront()
{
    // A minimised window has to be restored first, as show() alone would leave it minimised.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    // The handle is null until the native window has been created, hence the test.
    if (QWindow* w = windowHandle())
        w->requestActivate();
}

void Form1::closeEvent(QCloseEvent* e)
{
    QString error, warning;
    // Saving has three outcomes: failed, saved with a warning, or saved. None of them keeps the
    // window open; the user is told at most once and the close goes ahead.
    if (!SaveSettingsAtExit(exitTopTwips(), exitLeftTwips(), &error, &warning)) {
        // A settings file the start-up could not read or make was told of
        // then, with the word that changes cannot be saved: not twice.
        if (SettingsProblem.isEmpty())
            MessageBox::ask(this,
                            QStringLiteral("The settings could not be saved (%1). Quintabell "
                                           "will start next time with the settings it had "
                                           "before.")
                                .arg(error),
                            MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
    } else if (!warning.isEmpty())
        MessageBox::ask(this,
                        QStringLiteral("The settings were saved, but not yet flushed to disk "
                                       "(%1). If the computer stops now, Quintabell may start "
                                       "next time with the settings it had before.")
                            .arg(warning),
                        MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
    e->accept();
    // Sent last, after the settings are dealt with and any message box has been dismissed, so a
    // listener may take the saving as over.
    emit closed();
}
