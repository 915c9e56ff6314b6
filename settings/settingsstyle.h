// Small building blocks the settings pages share: their blue section headers and the style rule
// of a button that shows an icon at its left.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace SettingsStyle {

// A 50-pixel section header "· <title>" in the settings' blue.
QLabel* sectionHeader(const QString& title, QWidget* parent);

// The style rule of the icon button `objectName` with the built-in picture `icon`; `padding`
// ends the rule ("padding-left: 40px;padding-right: 20px}" on the camera page).
QString iconButtonRule(const QString& objectName, const QString& icon, const char* padding);

// Every value box caption under `page` that does not fit its 120 x 50 pixels in the size the
// style sheets give it (long English captions) is broken between words and takes the largest
// smaller size at which it fits. Run once the page's style sheets are set.
void fitValueBoxCaptions(QWidget* page);

}  // namespace SettingsStyle
