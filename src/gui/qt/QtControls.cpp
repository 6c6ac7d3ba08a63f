#include "gui/qt/QtControls.h"

#include <qdrawutil.h>
#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include "gui/Layout.h"
#include "gui/Texts.h"

namespace rv {

QFont FormFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                    QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  // In the designed font the main window's longest caption takes about 150 of
  // the 155 pixels before its field. With none of the faces above installed
  // (a wider fallback), a smaller size keeps it there.
  const QString longest = QString::fromUtf8(texts::kLabelOrigine);
  for (int pixels = 11; pixels >= 8; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).horizontalAdvance(longest) <= 150) break;
  }
  return font;
}

QFrame* MakePanel(QWidget* parent, const char* name, const QRect& geometry, PanelBevel bevel) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setGeometry(geometry);
  if (bevel == PanelBevel::kRaisedInLoweredOut) {
    // A lowered outer and a raised inner line: Qt's sunken box of one line.
    panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setMidLineWidth(0);
  } else {
    panel->setFrameStyle(QFrame::NoFrame);
  }
  return panel;
}

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), m_group(new QButtonGroup(this)) {
  m_group->setExclusive(true);
  connect(m_group, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
  const int selected = ItemIndex();
  for (QRadioButton* button : m_buttons) delete button;
  m_buttons.clear();
  m_items = items;
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    m_group->addButton(button, i);
    m_buttons.push_back(button);
    connect(button, &QRadioButton::toggled, this, &TRadioGroup::UpdateTabStop);
    button->show();
  }
  SetItemIndex(selected);
  ArrangeButtons();
}

int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(m_buttons.size())) {
    Button(index)->setChecked(true);
  } else if (QAbstractButton* checked = m_group->checkedButton()) {
    m_group->setExclusive(false);  // an exclusive group cannot uncheck its last item
    checked->setChecked(false);
    m_group->setExclusive(true);
  }
}

// Tab stops on the selected item only, as on Windows (Qt would keep it on the
// item focused last).
void TRadioGroup::UpdateTabStop() {
  const int selected = ItemIndex();
  for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
    const bool stop = i == selected || (selected < 0 && i == 0);
    Button(i)->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

// Drawn as the designed form shows it, whatever the style: an etched frame
// from the middle of the caption line down, the caption 8 pixels in.
void TRadioGroup::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const QRect frame = rect().adjusted(0, metrics.height() / 2, 0, 0);
  qDrawShadeRect(&painter, frame, palette(), true, 1, 0);
  if (title().isEmpty()) return;
  const QRect caption(8, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
  painter.fillRect(caption, palette().window());
  style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                        isEnabled(), title(), QPalette::WindowText);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeButtons();
}

void TRadioGroup::ArrangeButtons() {
  const int count = static_cast<int>(m_buttons.size());
  const layout::Rect group{x(), y(), width(), height()};
  const int captionHeight = QFontMetrics(font()).height();
  for (int i = 0; i < count; ++i) {
    const layout::Rect item = layout::RadioItemPlace(i, count, group, captionHeight);
    m_buttons[static_cast<size_t>(i)]->setGeometry(item.x, item.y, item.width, item.height);
  }
}

TDirectoryEdit::TDirectoryEdit(FolderDialogKind kind, QWidget* parent)
    : QLineEdit(parent), m_kind(kind), m_button(new QToolButton(this)) {
  m_button->setObjectName("BrowseButton");
  m_button->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
  m_button->setToolTip(QString::fromUtf8(texts::kBrowseTooltip));
  m_button->setFocusPolicy(Qt::TabFocus);  // Tab reaches it after the field
  m_button->setCursor(Qt::ArrowCursor);
  m_button->setAutoRaise(true);
  connect(m_button, &QToolButton::clicked, this, &TDirectoryEdit::Browse);
}

void TDirectoryEdit::Browse() {
  const std::string folder =
      CurrentDialogs().AskForFolder({m_caption.toStdString(), text().toStdString(), m_kind});
  if (!folder.empty()) setText(QDir::toNativeSeparators(QString::fromStdString(folder)));
}

void TDirectoryEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const int side = height() - 4;
  m_button->setGeometry(width() - side - 2, 2, side, side);
  m_button->setIconSize(QSize(side - 4, side - 4));
  setTextMargins(0, 0, side, 0);
}

}  // namespace rv
