// The error report window drawn with Qt, over the layer's TFormExceptMessage.
// Controls are placed by the layer's layout at every resize; each user event
// goes to the model's handler through RunHandler.
#pragma once

#include <QDialog>
#include <memory>

#include "gui/ExceptMessage.h"
#include "gui/qt/QtScreenCapture.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace rv {

class QtHintBox;

// Minimising the watched window minimises the whole application instead, and
// each activation of the window shows the application again. Lives as a child
// of the window; the window's own handling is back once it is gone.
class TMinModal : public QObject {
  Q_OBJECT

 public:
  explicit TMinModal(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_window;
};

class QtFormExceptMessage : public QDialog, public ReportView {
  Q_OBJECT

 public:
  // `grabber` reads the desktop (tests pass a fake); by default Qt's.
  explicit QtFormExceptMessage(std::unique_ptr<DesktopGrabber> grabber = {},
                               QWidget* parent = nullptr);
  ~QtFormExceptMessage() override;

  TFormExceptMessage& Model() { return *m_model; }

  // Controls, named as the form names them; owned by the window.
  QFrame* PnlInfo;
  QtHintBox* Aiuto;
  QFrame* Panel3;
  QLabel* TitoloErrore;
  QPlainTextEdit* MemoErrore;
  QFrame* Panel2;
  QCheckBox* ChkAllegaImmagine;
  QLineEdit* EditS_FileImmagine;
  QToolButton* BtnMostraImmagine;
  QPushButton* BtnChiudi;
  QPushButton* BtnInvia;
  QPushButton* BtnSalva;
  TMinModal* MinModal;

  // ReportView.
  void SetMemoLines(const std::vector<std::string>& lines) override;
  void SetImagePath(const std::string& path) override;
  bool ImageExcluded() const override;
  void ShowModal() override;
  void Close() override { close(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceControls();

  std::unique_ptr<DesktopGrabber> m_grabber;
  std::unique_ptr<TFormExceptMessage> m_model;
};

// The reporter's window side in the Qt program: a new QtFormExceptMessage for
// every report, on the GUI thread.
ReportWindowRunner QtReportWindowRunner(UiThread& ui);

}  // namespace rv
