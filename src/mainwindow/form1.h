#pragma once

#include "mainwindow/mainview.h"

#include <QMainWindow>
#include <QPointer>

#include <array>

class CardLabel;
class EntryList;
class Form4;
class Form22;
class FramePlacement;
class ImageBox;
class PictureBox;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;
struct StoreResult;

// The main window: toolbar strip, letter tabs, entry list and card.
class Form1 : public QMainWindow, public MainView
{
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 8790;  // twips
    static constexpr int DesignedHeight = 5775; // twips, toolbar strip included
    static constexpr int ToolbarHeight = 435;   // twips
    static constexpr int NoTab = MainView::NoTab;

    Form1();
    ~Form1() override;

    // Settings, placement, tabs, index, toolbar and entry buttons, in that
    // order; run once before the window is first shown.
    void load();

    // Messages of the loading (damaged data file, too many entries, a file
    // that cannot be created), shown once after the window is up.
    QString startupNotice() const { return m_startupNotice; }
    void showStartupNotice();

    // Tabs and the entry list.
    void GatherTab(qint16 tab);
    void FillEntryList();
    // Makes the list's order under each sort order ahead of time, one order
    // per turn of the event loop, once the window has been left alone for a
    // moment (see SortedRows); every fill of the list puts it off again.
    void makeSortedRowsLater();
    void Picture2_Click(int index);
    // Ctrl+PageDown (step 1) and Ctrl+PageUp (step -1): the next or the
    // previous tab opens as if clicked, round the row; with none open, the
    // first or the last.
    void OpenNeighbourTab(int step);

    // The card.
    void Combo1_Click();
    void ShowEntry();
    // Tells a failed read of the book over `asker` (the window when null).
    // When the book was changed by another program (the store has then read
    // the index again), the list is filled again first, the tab kept and the
    // card left empty, so no stale row is shown or acted on.
    void TellReadFailure(const StoreResult& r, QWidget* asker = nullptr);
    // Whether the entry on the card may still be copied, dialled or printed:
    // the book is still the one it was read from. Else as TellReadFailure.
    bool CardIsCurrent(QWidget* asker = nullptr);

    // The File commands (0 New, 1 Open, 2 Delete, 4 Find, 6 Print, 8 Exit):
    // the menu items and the toolbar buttons run this with the same numbers.
    // Exit closes the window; the others are asked of the layer above, which
    // opens their dialogs (fileCommandRequested).
    void mnuFile_Click(int index);
    // Edit > Copy... (index 0), also run by the toolbar's Copy button: asked
    // for by editCommandRequested.
    void mnuEdit_Click(int index);

    void ApplyToolbar();
    void ShowTip(const QString& text);
    void ShowEntryButtons();

    // The window's place and size in twips: Top and Left of its frame, and
    // the client area below the menu bar.
    int topTwips() const override;
    int leftTwips() const override;
    int widthTwips() const override;
    int heightTwips() const override;

    // The rest of what the dialogs see of the window.
    QWidget* ownerWindow() override { return this; }
    qint16 currentTab() const override { return CurrentTab; }
    bool entryShown() const override { return EntryShown; }
    qint16 currentRow() const override { return CurrentRow; }
    void setCurrentRow(qint16 row) override { CurrentRow = row; }
    QStringList listLines() const override;
    void gatherTab(qint16 tab) override { GatherTab(tab); }
    void fillEntryList() override { FillEntryList(); }
    void tellReadFailure(const StoreResult& r, QWidget* asker = nullptr) override
    {
        TellReadFailure(r, asker);
    }
    bool cardIsCurrent(QWidget* asker = nullptr) override { return CardIsCurrent(asker); }

    // What the exit saves as Top and Left: the place the window was given,
    // while it stands there; else where its frame is now, or was before the
    // window was minimised.
    int exitTopTwips() const;
    int exitLeftTwips() const;

    // Main-window state.
    qint16 CurrentTab = NoTab;
    bool EntryShown = false;
    qint16 CurrentRow = 0;

    // Controls, by their names.
    PictureBox* Picture1 = nullptr;
    std::array<std::array<ImageBox*, 4>, 6> toolButtons{}; // [button][element]
    QLabel* StatusLabel = nullptr;
    PictureBox* MotherFrame = nullptr;
    PictureBox* Picture3 = nullptr;
    std::array<PictureBox*, 29> Picture2{};
    EntryList* Combo1 = nullptr;
    PictureBox* Picture4 = nullptr;
    std::array<CardLabel*, 12> Label1{};
    CardLabel* Label2 = nullptr;
    CardLabel* Label3 = nullptr;
    CardLabel* Label4 = nullptr;
    CardLabel* Label5 = nullptr;
    CardLabel* Label6 = nullptr;
    ImageBox* Image3 = nullptr;
    ImageBox* Image4 = nullptr;
    ImageBox* Image5 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;

    // Menus.
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* OptionsMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    std::array<QAction*, 9> mnuFile{};
    std::array<QAction*, 1> mnuEdit{};
    QAction* mnuOptionsToolbar = nullptr;
    std::array<QAction*, 7> mnuSortBy{};
    std::array<QAction*, 3> mnuHelp{};

    // Toolbar button arrays, in the order of toolButtons.
    enum ToolIndex { NuButton, OpButton, PrButton, FnButton, CpButton, DelButton };

    // --- Toolbar, menus and tips (form1_toolbar.cpp) ---
    // The handlers of the toolbar buttons, by their ToolIndex.
    void ToolButton_MouseDown(int button);
    void ToolButton_MouseUp(int button);
    void ToolButton_DblClick(int button);
    void ToolButton_Click(int button);
    void FileMenu_Open();
    void EditMenu_Open();
    void mnuSortBy_Click(int index);
    void mnuHelp_Click(int index);

    // --- Field pop-up menus, magnifier and dialling (form1_popups.cpp) ---
    void Label1_MouseDown(int index, Qt::MouseButton button, const QPoint& globalPos);
    void Label1_MouseUp(int index, Qt::MouseButton button);
    void mnuField_Click(int index);
    void mnuPhone_Click(int index);
    // The label whose pop-up menu opened last; true from a dial until the
    // hang-up.
    qint16 PopupField = 0;
    bool OffHook = false;
    QMenu* FieldOptions = nullptr;
    QMenu* PhoneOptions = nullptr;
    std::array<QAction*, 1> mnuField{};
    std::array<QAction*, 4> mnuPhone{};
    Form4* magnifier() const { return m_form4; }

    // --- The about window (form1_about.cpp) ---
    // Help > About: shows the about window, the one already open if there is.
    void ShowAbout();
    // The about window while it is open, else nullptr.
    Form22* aboutWindow() const;

signals:
    // The window has closed and saved its settings: the program ends.
    void closed();
    // A File command other than Exit (0 New, 1 Open, 2 Delete, 4 Find,
    // 6 Print), or an Edit command (0 Copy), from a menu or the toolbar.
    void fileCommandRequested(int index);
    void editCommandRequested(int index);

public slots:
    void mnuOptionsToolbar_Click();
    // A later copy of the program asked this one to come forward.
    void bringToFront();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar(QWidget* central);
    void buildTabs();
    void buildCard();
    void buildMenus();
    void placeWindow();
    QPoint normalPosition() const;
    void drawTabs();
    void setClientHeight(int twips);
    void Form_Activate();
    void OptionsMenu_Open();
    void drawTab(int tab, bool open);
    void connectTabKeys();
    void clearCard();
    void Combo1_GotFocus();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Toolbar and menu handlers, mouse tips and the F1 key.
    void connectCommands();
    void showLook(int button, int element);

    QWidget* m_central = nullptr;
    QString m_startupNotice;
    FramePlacement* m_placement = nullptr;
    int m_placedTop = 0;  // twips
    int m_placedLeft = 0; // twips
    QPoint m_normalPos;   // the frame's place while last not minimised
    bool m_hasNormalPos = false;

    // Pop-up menus, magnifier and dialling.
    void buildPopups();
    void Dial(const QString& number);
    bool writeModemLine(const QString& command, const QString& failure);
    Form4* m_form4 = nullptr;
    QPointer<Form22> m_form22;

    QTimer* m_sortedRowsTimer = nullptr;
};
