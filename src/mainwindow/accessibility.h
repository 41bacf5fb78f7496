#pragma once

class QWidget;

// What the program's own controls tell a screen reader. The picture boxes,
// images and card labels draw themselves, so Qt knows nothing of what they
// are: these interfaces give them their roles, names, states and children,
// leave the pictures that say nothing out of the tree, and show the row of
// tabs and the panels painted on the card as the groups a user sees.
namespace Accessibility {

// Makes Qt ask these interfaces first; once is enough, more does no harm.
void install();

// Keeps a widget that is never seen out of the accessible tree.
void leaveOut(QWidget* widget);

} // namespace Accessibility
