// The few controls the window needs beyond Qt's own: a radio group that lays
// out its items as the designed form expects, a folder field with a browse
// button, and bevelled panels. Geometry is in logical pixels.
#pragma once

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QStringList>
#include <vector>

#include "gui/Dialogs.h"

class QButtonGroup;
class QRadioButton;
class QToolButton;

namespace rv {

enum class PanelBevel {
  kNone,
  kRaisedInLoweredOut,  // inner bevel raised, outer lowered: an etched frame
};

// The font the forms were drawn for: an 8-point sans serif at 96 dpi (11
// pixels). These faces have about its widths; the size is in logical pixels,
// so a layout scales with the screen.
QFont FormFont();

// A plain child panel at `geometry` (left, top, width, height in the parent).
QFrame* MakePanel(QWidget* parent, const char* name, const QRect& geometry, PanelBevel bevel);

// A captioned group of radio items, one of them selected. The items are spread
// evenly over the space below the caption, one column.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  const QStringList& Items() const { return m_items; }
  // The selected item, -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }

 signals:
  // The user chose an item (mouse or keyboard); ItemIndex() is the new one.
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ArrangeButtons();
  void UpdateTabStop();

  QStringList m_items;
  std::vector<QRadioButton*> m_buttons;  // owned by the group (as children)
  QButtonGroup* m_group;
};

// A one-line folder field with a browse button inside its right edge; the
// button asks for a folder (starting at the text) and puts the answer in the
// field. Tab reaches the button after the field.
class TDirectoryEdit : public QLineEdit {
  Q_OBJECT

 public:
  TDirectoryEdit(FolderDialogKind kind, QWidget* parent = nullptr);

  QToolButton* Button() const { return m_button; }
  void SetDialogCaption(const QString& caption) { m_caption = caption; }

 public slots:
  void Browse();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  FolderDialogKind m_kind;
  QString m_caption;
  QToolButton* m_button;
};

}  // namespace rv
