#pragma once

#include <QWidget>

class CardLabel;

// The magnifier: a small borderless yellow window that shows a card field's
// whole text while a mouse button is held on the field.
class Form4 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DesignedHeight = 330; // twips
    static constexpr int LabelLeft = 45;       // twips
    static constexpr int LabelTop = 60;        // twips
    static constexpr int Margin = 100;         // twips added to the label's width

    explicit Form4(QWidget* owner);

    // Shows `text` whole, centred on the screen with its right edge kept on
    // the screen, without taking the activation from the main window.
    void showText(const QString& text);

    CardLabel* Label1 = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
