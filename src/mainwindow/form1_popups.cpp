// The card fields' mouse presses: the magnifier, the Field Options and Phone
// Options pop-up menus, and dialling through the modem.
#include "mainwindow/form1.h"

#include "mainwindow/controls.h"
#include "mainwindow/form4.h"
#include "platform/core/serialdevice.h"
#include "platform/widgets/messagebox.h"
#include "storage/settings.h"
#include "storage/textcodec.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Hands the mouse presses and releases of the field labels to their
// handlers, with the label's index.
class FieldMouse : public QObject
{
public:
    explicit FieldMouse(Form1& form) : QObject(&form), m_form(form)
    {
        for (CardLabel* label : form.Label1)
            label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        const auto& labels = m_form.Label1;
        const auto found = std::find(labels.begin(), labels.end(), watched);
        if (found == labels.end())
            return false;
        const int index = int(found - labels.begin());
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The second press of a double-click is a press like the first.
        if (type == QEvent::MouseButtonRelease)
            m_form.Label1_MouseUp(index, mouse->button());
        else
            m_form.Label1_MouseDown(index, mouse->button(), mouse->globalPosition().toPoint());
        return true;
    }

private:
    Form1& m_form;
};

void copyToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

void Form1::buildPopups()
{
    // Pop-up menus of the window, never shown in its menu bar.
    const auto makeMenu = [this](const char* name, const char* caption) {
        auto* menu = new QMenu(QString::fromLatin1(caption), this);
        menu->setObjectName(QLatin1String(name));
        menu->setFont(regularFont());
        return menu;
    };
    const auto item = [](QMenu* menu, const char* name, int index, const char* caption) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index));
        return a;
    };

    FieldOptions = makeMenu("FieldOptions", "Field Options");
    mnuField[0] = item(FieldOptions, "mnuField", 0, "Copy");

    PhoneOptions = makeMenu("PhoneOptions", "Phone Options");
    mnuPhone[0] = item(PhoneOptions, "mnuPhone", 0, "QuickDial");
    mnuPhone[1] = item(PhoneOptions, "mnuPhone", 1, "Dial...");
    mnuPhone[2] = PhoneOptions->addSeparator();
    mnuPhone[2]->setObjectName(QStringLiteral("mnuPhone_2"));
    mnuPhone[3] = item(PhoneOptions, "mnuPhone", 3, "Copy");

    connect(mnuField[0], &QAction::triggered, this, [this] { mnuField_Click(0); });
    for (int k : {0, 1, 3})
        connect(mnuPhone[k], &QAction::triggered, this, [this, k] { mnuPhone_Click(k); });

    m_form4 = new Form4(this);
    new FieldMouse(*this);
}

// --- Mouse on the field labels ------------------------------------------------

void Form1::Label1_MouseDown(int index, Qt::MouseButton button, const QPoint& globalPos)
{
    if (button == Qt::RightButton && (index == 3 || index == 4)) {
        mnuPhone[0]->setText(OffHook ? QStringLiteral("Hangup") : QStringLiteral("QuickDial"));
        mnuPhone[1]->setEnabled(!OffHook);
        PopupField = qint16(index);
        PhoneOptions->exec(globalPos);
    } else if (button == Qt::RightButton) {
        PopupField = qint16(index);
        FieldOptions->exec(globalPos);
    } else {
        m_form4->showText(Label1[index]->text());
    }
}

void Form1::Label1_MouseUp(int, Qt::MouseButton)
{
    if (m_form4->isVisible())
        m_form4->close();
}

// --- Menu commands --------------------------------------------------------------

void Form1::mnuField_Click(int index)
{
    // The card's entry is copied only while the book is the one it came from.
    if (index == 0 && (!EntryShown || CardIsCurrent()))
        copyToClipboard(Label1[PopupField]->text());
}

void Form1::mnuPhone_Click(int index)
{
    // Nor is a number of a stale card dialled or copied; a hang-up always goes.
    const bool hangUp = index == 0 && OffHook;
    if (!hangUp && EntryShown && !CardIsCurrent())
        return;
    const QString caption = Label1[PopupField]->text();
    switch (index) {
    case 0:
        if (!OffHook)
            Dial(caption);
        else if (writeModemLine(QStringLiteral("ATH0"),
                                QStringLiteral("The modem could not be hung up.")))
            OffHook = false;
        break;
    case 1: {
        const QString number = MessageBox::input(this, QStringLiteral("Phone number:"),
                                                 QStringLiteral("Dial"), caption);
        if (!number.isEmpty())
            Dial(number);
        break;
    }
    case 3:
        copyToClipboard(caption);
        break;
    default:
        break;
    }
}

// --- Dialling -------------------------------------------------------------------

void Form1::Dial(const QString& number)
{
    // A typed character the modem line cannot carry would go out as another.
    if (const QString c = TextCodec::firstUnencodable(number); !c.isEmpty()) {
        MessageBox::ask(this,
                        QStringLiteral("The number holds the character \"%1\", which cannot be "
                                       "sent to the modem. Nothing was dialled.")
                            .arg(c),
                        MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
        return;
    }
    if (writeModemLine(QStringLiteral("ATDT") + number,
                       QStringLiteral("The number could not be dialled.")))
        OffHook = true;
}

// Writes one modem command: the command, a carriage return, and the line end
// CR LF that ends every written line. The port is opened for it and closed
// again; a failure is told and returns false.
bool Form1::writeModemLine(const QString& command, const QString& failure)
{
    const QByteArray line = TextCodec::encode(command) + "\r" + "\r\n";
    // A port that holds the line back keeps the window waiting for a moment.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const SerialDevice::Result written = SerialDevice::writeLine(ModemPort, line);
    QGuiApplication::restoreOverrideCursor();
    if (written)
        return true;
    MessageBox::ask(this, failure + QStringLiteral("\n\n") + written.reason,
                    MessageBox::Buttons::Ok, MessageBox::Icon::Warning);
    return false;
}
