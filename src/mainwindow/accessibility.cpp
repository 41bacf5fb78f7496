#include "mainwindow/accessibility.h"

#include "mainwindow/controls.h"
#include "platform/widgets/framebox.h"
#include "platform/widgets/modaldialog.h"

#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QFontMetrics>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace {

const char* const LeftOutProperty = "accessibleLeftOut";

bool isLeftOut(const QWidget* w)
{
    if (w->property(LeftOutProperty).toBool())
        return true;
    if (const auto* image = qobject_cast<const ImageBox*>(w))
        return image->access() == ImageBox::Access::Decoration;
    if (const auto* box = qobject_cast<const PictureBox*>(w))
        return box->access() == PictureBox::Access::Decoration;
    return false;
}

// A title's access key marker goes; "&&" is a literal "&".
QString stripAmpersands(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The client of a bordered picture box stands for the box itself.
PictureBox* boxHolding(QWidget* w)
{
    if (!w)
        return nullptr;
    if (auto* box = qobject_cast<PictureBox*>(w))
        return box;
    if (auto* box = qobject_cast<PictureBox*>(w->parentWidget()); box && box->client() == w)
        return box;
    return nullptr;
}

// --- The groups of a picture box ---------------------------------------------

class GroupInterface;
QAccessibleInterface* groupInterface(PictureBox* box, size_t group);

int groupOf(const PictureBox* box, const QWidget* w)
{
    const auto& groups = box->groups();
    for (size_t g = 0; g < groups.size(); ++g)
        for (const QWidget* member : groups[g].members)
            if (member == w)
                return int(g);
    return -1;
}

// The accessible parent of a widget: its group, when it belongs to one; the
// picture box for the box's client; else the parent widget.
QAccessibleInterface* accessibleParentOf(QWidget* w)
{
    QWidget* parent = w->parentWidget();
    if (PictureBox* box = boxHolding(parent)) {
        const int g = groupOf(box, w);
        if (g >= 0)
            return groupInterface(box, size_t(g));
        return QAccessible::queryAccessibleInterface(box);
    }
    return parent ? QAccessible::queryAccessibleInterface(parent) : nullptr;
}

// What a container shows: its child widgets in their order, less those left
// out, each group once in the place of its first member.
QList<QAccessibleInterface*> accessibleChildren(QWidget* container)
{
    QList<QAccessibleInterface*> out;
    PictureBox* box = qobject_cast<PictureBox*>(container);
    QWidget* holder = box ? box->client() : container;
    std::vector<bool> groupListed(box ? box->groups().size() : 0, false);
    for (QObject* o : holder->children()) {
        if (!o->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(o);
        if (w->isWindow() || qobject_cast<QMenu*>(w) || qobject_cast<QFocusFrame*>(w))
            continue;
        if (box && w == box->client())
            continue;
        if (isLeftOut(w))
            continue;
        if (box) {
            const int g = groupOf(box, w);
            if (g >= 0) {
                if (!groupListed[size_t(g)]) {
                    groupListed[size_t(g)] = true;
                    out << groupInterface(box, size_t(g));
                }
                continue;
            }
        }
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
            out << iface;
    }
    return out;
}

// A group of a picture box's children that has no widget of its own: the row
// of tabs, a panel painted on the card.
class GroupInterface : public QAccessibleInterface
{
public:
    GroupInterface(PictureBox* box, size_t group) : m_box(box), m_group(group) {}

    bool isValid() const override { return m_box && m_group < m_box->groups().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_box ? m_box->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_box ? QAccessible::queryAccessibleInterface(m_box.data()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> list = children();
        return index >= 0 && index < list.size() ? list[index] : nullptr;
    }
    int childCount() const override { return int(children().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(children().indexOf(const_cast<QAccessibleInterface*>(child)));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QAccessibleInterface* c : children())
            if (c->isValid() && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        const PictureBox::Group& g = m_box->groups()[m_group];
        if (t == QAccessible::Name)
            return g.name;
        if (t == QAccessible::Description)
            return g.description;
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect r = m_box->groups()[m_group].rect;
        return QRect(m_box->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override
    {
        return isValid() ? m_box->groups()[m_group].role : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_box || !m_box->isVisible())
            s.invisible = true;
        return s;
    }

private:
    QList<QAccessibleInterface*> children() const
    {
        QList<QAccessibleInterface*> out;
        if (!isValid())
            return out;
        for (QWidget* w : m_box->groups()[m_group].members)
            if (!isLeftOut(w))
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
                    out << iface;
        return out;
    }

    QPointer<PictureBox> m_box;
    size_t m_group;
};

// One interface for each group, made when first asked for and dropped with
// its box.
QHash<const PictureBox*, std::vector<QAccessible::Id>>& groupIds()
{
    static QHash<const PictureBox*, std::vector<QAccessible::Id>> ids;
    return ids;
}

QAccessibleInterface* groupInterface(PictureBox* box, size_t group)
{
    auto& ids = groupIds();
    auto found = ids.find(box);
    if (found == ids.end()) {
        found = ids.insert(box, {});
        QObject::connect(box, &QObject::destroyed, [box] {
            for (QAccessible::Id id : groupIds().value(box))
                QAccessible::deleteAccessibleInterface(id);
            groupIds().remove(box);
        });
    }
    std::vector<QAccessible::Id>& list = *found;
    while (list.size() <= group)
        list.push_back(
            QAccessible::registerAccessibleInterface(new GroupInterface(box, list.size())));
    return QAccessible::accessibleInterface(list[group]);
}

// --- Widgets -------------------------------------------------------------------

// The program's own widgets and the containers that hold them: the parent is
// the group or the picture box a widget shows under, and the children leave
// out what says nothing.
class WidgetInterface : public QAccessibleWidget
{
public:
    WidgetInterface(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QAccessibleInterface* parent() const override
    {
        if (widget()->isWindow())
            return QAccessibleWidget::parent();
        return accessibleParentOf(widget());
    }
    int childCount() const override { return int(accessibleChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> list = accessibleChildren(widget());
        return index >= 0 && index < list.size() ? list[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(accessibleChildren(widget()).indexOf(const_cast<QAccessibleInterface*>(child)));
    }
};

class PictureBoxInterface : public WidgetInterface
{
public:
    explicit PictureBoxInterface(PictureBox* box) : WidgetInterface(box, QAccessible::Pane) {}

    PictureBox* box() const { return static_cast<PictureBox*>(widget()); }

    QAccessible::Role role() const override
    {
        switch (box()->access()) {
        case PictureBox::Access::ToolBar:
            return QAccessible::ToolBar;
        case PictureBox::Access::PageTab:
            return QAccessible::PageTab;
        case PictureBox::Access::Decoration:
            return QAccessible::Graphic;
        case PictureBox::Access::Pane:
            break;
        }
        return QAccessible::Pane;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (box()->access() == PictureBox::Access::PageTab) {
            s.selectable = true;
            s.selected = box()->isSelected();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        if (box()->access() == PictureBox::Access::PageTab)
            return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        // Queued: the tab's work (and any dialog it leads to) runs after the
        // screen reader has its answer.
        if (action == pressAction() && box()->access() == PictureBox::Access::PageTab)
            QMetaObject::invokeMethod(box(), &PictureBox::click, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }
};

class ImageBoxInterface : public WidgetInterface
{
public:
    explicit ImageBoxInterface(ImageBox* image) : WidgetInterface(image, QAccessible::Graphic) {}

    ImageBox* image() const { return static_cast<ImageBox*>(widget()); }
    bool isButton() const { return image()->access() == ImageBox::Access::Button; }

    QAccessible::Role role() const override
    {
        return isButton() ? QAccessible::Button : QAccessible::Graphic;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (isButton() && !image()->isActionEnabled())
            s.disabled = true;
        return s;
    }
    QStringList actionNames() const override
    {
        if (isButton() && image()->isActionEnabled())
            return {pressAction()};
        return {};
    }
    void doAction(const QString& action) override
    {
        // Queued: a command that opens a dialog must not hold the screen
        // reader's call until the dialog closes.
        if (action == pressAction() && isButton() && image()->isActionEnabled())
            QMetaObject::invokeMethod(image(), &ImageBox::click, Qt::QueuedConnection);
    }
};

// A card label: named by its field, its text the field's text. A label
// without a name of its own (a caption, the count) is named by its text.
class CardLabelInterface : public WidgetInterface, public QAccessibleTextInterface
{
public:
    explicit CardLabelInterface(CardLabel* label) : WidgetInterface(label, QAccessible::StaticText)
    {
    }

    CardLabel* label() const { return static_cast<CardLabel*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return WidgetInterface::interface_cast(t);
    }

    QAccessible::Role role() const override
    {
        return label()->hasStatusRole() ? QAccessible::StatusBar : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = label()->accessibleName();
            return name.isEmpty() ? label()->spokenText() : name;
        }
        if (t == QAccessible::Value)
            return label()->spokenText();
        return WidgetInterface::text(t);
    }

    // The text, read-only: no caret, no selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString all = label()->spokenText();
        if (end < 0 || end > all.size())
            end = int(all.size());
        start = qBound(0, start, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(label()->spokenText().size()); }
    QRect characterRect(int offset) const override
    {
        const QString all = label()->spokenText();
        if (offset < 0 || offset >= all.size())
            return QRect();
        const QFontMetrics fm(label()->font());
        const QRect inside = label()->contentsRect();
        const int x = inside.left() + fm.horizontalAdvance(all.left(offset));
        const QRect r(x, inside.top(), fm.horizontalAdvance(all[offset]), fm.height());
        return QRect(label()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const int n = characterCount();
        for (int i = 0; i < n; ++i)
            if (characterRect(i).contains(point))
                return i;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }
};

class FrameBoxInterface : public WidgetInterface
{
public:
    explicit FrameBoxInterface(QGroupBox* frame) : WidgetInterface(frame, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return stripAmpersands(static_cast<QGroupBox*>(widget())->title());
        return WidgetInterface::text(t);
    }
};

QAccessibleInterface* factory(const QString& classname, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // Asked once for each class up the chain: answer for the object's own.
    if (classname != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (auto* box = qobject_cast<PictureBox*>(w))
        return new PictureBoxInterface(box);
    if (auto* image = qobject_cast<ImageBox*>(w))
        return new ImageBoxInterface(image);
    if (auto* label = qobject_cast<CardLabel*>(w))
        return new CardLabelInterface(label);
    if (auto* frame = qobject_cast<FrameBox*>(w))
        return new FrameBoxInterface(frame);
    if (qobject_cast<ModalDialog*>(w))
        return new WidgetInterface(w, QAccessible::Dialog);
    // Plain containers (the main window's client, a bordered box's client)
    // leave out what they hold that says nothing.
    if (classname == QLatin1String("QWidget") && !w->isWindow())
        return new WidgetInterface(w, QAccessible::Client);
    return nullptr;
}

} // namespace

namespace Accessibility {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&factory);
}

void leaveOut(QWidget* widget)
{
    widget->setProperty(LeftOutProperty, true);
}

} // namespace Accessibility
