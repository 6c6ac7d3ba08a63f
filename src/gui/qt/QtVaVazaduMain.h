// The main window drawn with Qt: the controls of the form, placed as the
// layout says, over the layer's TFormVaVazaduMain, which decides everything.
// Each user event goes to the model's handler through RunHandler.
#pragma once

#include <QWidget>
#include <memory>

#include "gui/VaVazaduMain.h"
#include "gui/qt/QtDialogs.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace rv {

class TDirectoryEdit;
class TRadioGroup;

// InstallationPath through QSettings: the registry on Windows, the INI file
// $XDG_CONFIG_HOME/Sorvelta/Quorvantelle.conf elsewhere.
class QtInstallationPath : public InstallationPathReader {
 public:
  InstallationPathValue Read() override;
};

class QtFormVaVazaduMain : public QWidget, public MainView {
  Q_OBJECT

 public:
  // `model` makes the form's model over this view (tests pass one that
  // paces or fakes the run); by default a TFormVaVazaduMain.
  using ModelFactory =
      std::function<std::unique_ptr<TFormVaVazaduMain>(MainView&, InstallationPathReader&)>;
  explicit QtFormVaVazaduMain(InstallationPathReader& settings, ModelFactory model = {},
                              QWidget* parent = nullptr);
  ~QtFormVaVazaduMain() override;

  TFormVaVazaduMain& Model() { return *m_model; }

  // The controls, in declaration order; owned by the window.
  QFrame* Panel1;
  QFrame* Panel2;
  QFrame* Panel3;
  QPushButton* BtnAggiorna;
  TDirectoryEdit* EditS_PercorsoOrigine;
  QLabel* Label1;
  QFrame* Panel4;
  QProgressBar* Progresso;
  TRadioGroup* Check_Installazione;
  TDirectoryEdit* EditS_PercorsoPersonalizzato;
  QFrame* Panel5;
  QLabel* Label2;
  QLineEdit* EditS_DenominazioneBreve;
  // Under the bar: what the run does, and the folder it copies.
  QLabel* LabelProgresso;
  QLabel* LabelCartella;

  // MainView.
  std::string Text(MainControl edit) const override;
  void SetText(MainControl edit, const std::string& text) override;
  int ItemIndex() const override;
  void SetEnabled(MainControl control, bool enabled) override;
  void SetFocus(MainControl control) override;
  void SetProgress(int percent) override;
  void SetProgressText(const std::string& status, const std::string& folder) override;
  void SetBusy(bool busy) override;
  void Close() override { close(); }
  UiThread& Ui() override { return m_ui; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  QLineEdit* Edit(MainControl edit) const;

  QtUiThread m_ui;
  std::unique_ptr<TFormVaVazaduMain> m_model;
};

}  // namespace rv
