#pragma once

class QObject;
class QWidget;

// Applies the Translations section of the loaded language file to windows.
// GUI thread only.
//
// An entry "<class>.<object>...<property>=<value>" applies to every window
// whose class, or one of its base classes, is <class> with its leading "T"
// removed ("TPigeonpostForm" -> "PigeonpostForm"). The middle segments name
// objects below the window by objectName (exact, else ignoring ASCII letter
// case) or QObject-valued properties. The property names are the language
// file's own, mapped onto Qt's: Caption -> text, title or windowTitle (the
// page title for a tab page), Hint -> toolTip, TextHint -> placeholderText,
// Items -> the entries of a combo box or list widget; any other name is
// looked up as a Qt property (ignoring letter case). Numbers are set only
// when they parse; unknown objects and properties are ignored silently.
//
// Each call first puts back the texts the previous call on the same window
// changed, so switching to another language - or back to English - leaves
// nothing of the previous language on screen.

// One window, or every top-level window when AForm is null.
void TranslateForm(QWidget *AForm = nullptr);
// One component (a frame or an embedded view) with its own class's entries.
void TranslateComponent(QObject *AComponent);
// Puts back what the last translation of AObject changed, without applying
// anything: a language change sets the texts code gives in between.
void RevertTranslation(QObject *AObject);
