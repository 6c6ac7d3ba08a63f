/*
 * Builds the main Win32 window for TFormVaVazaduMain and forwards its user events to the form. The
 * constructor registers a dialog-style class, sizes and centres the window for the DPI, creates
 * the controls in tab order and applies fonts and positions. It then makes the form, which drives
 * the window through the text, enable, focus, progress and busy methods. WindowProc hands messages
 * to OnMessage only once the form exists. OnMessage routes clicks, close requests and the deferred
 * FormShow through RunHandler, and it reapplies fonts and layout on a DPI change.
 */
#include "gui/win32/Win32VaVazaduMain.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "gui/Layout.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"

namespace rv::win32 {

namespace {

constexpr wchar_t kMainClass[] = L"RuVizizivMain";
// FormShow runs once the window is on the screen, so that a box it raises
// stands over the window.
constexpr UINT kFormShow = WM_APP + 10;

// With no sizing border and no maximise box, the window keeps the client size the constructor
// computes.
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kMainExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// kRadioIds and kRadioTexts run in parallel: the index ItemIndex returns is the position in these
// arrays.
constexpr int kRadioIds[] = {kIdUtente, kIdTutti, kIdPersonalizzato};
const char* const kRadioTexts[] = {texts::kItemUtenteKey, texts::kItemTuttiKey,
                                   texts::kItemPersonalizzatoKey};

// The panels drawn with a bevel (Panel1 and Panel3 have none).
constexpr const char* kBevelledPanels[] = {"Panel2", "Panel4", "Panel5"};

void RegisterMainClass(WNDPROC procedure) {
  static const bool registered = RegisterDialogClass(kMainClass, procedure);
  (void)registered;
}

// The size of a caption in a font, for the labels, which are as large as
// their text ('&' marks a letter and takes no room).
SIZE TextSize(HWND window, HFONT font, const std::string& text) {
  SIZE size{};
  HDC dc = ::GetDC(window);
  if (!dc) return size;
  {
    const Selected selected(dc, font);
    std::wstring wide = Widen(text);
    wide.erase(std::remove(wide.begin(), wide.end(), L'&'), wide.end());
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  }
  ::ReleaseDC(window, dc);
  return size;
}

// True when the focus is on the control or on any window inside it; false when either handle is
// null.
bool OwnsFocus(HWND control) {
  HWND focus = ::GetFocus();
  return focus && control && (focus == control || ::IsChild(control, focus));
}

}  // namespace

// The window is centred on the work area WorkAreaOf(nullptr) gives. Its size is the layout's
// client size scaled to the DPI at that centre, plus the frame for kMainStyle. WindowProc sets
// m_window at WM_NCCREATE, so if creation fails, no controls or form are made.
MainWindow::MainWindow(UiThread& ui, InstallationPathReader& settings, FormFactory makeForm)
    : m_ui(ui) {
  RegisterMainClass(&WindowProc);
  const RECT area = WorkAreaOf(nullptr);
  const POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  const int dpi = DpiAt(centre);
  const SIZE size =
      WindowSizeFor(Scale(layout::kMainClientWidth, dpi), Scale(layout::kMainClientHeight, dpi),
                    kMainStyle, kMainExStyle, dpi);
  ::CreateWindowExW(kMainExStyle, kMainClass, Widen(texts::kMainTitle).c_str(), kMainStyle,
                    centre.x - size.cx / 2, centre.y - size.cy / 2, size.cx, size.cy, nullptr,
                    nullptr, ::GetModuleHandleW(nullptr), this);
  if (!m_window) return;
  CreateControls();
  // The controls get the DPI of the window as created, which can differ from the DPI at the centre
  // point used to size it.
  ApplyDpi(DpiOf(m_window));
  ::SendMessageW(m_window, DM_SETDEFID, kIdAggiorna, 0);
  // Until m_form is set, WindowProc sends every message to DefDlgProcW, so nothing reaches the
  // form while the controls are being made. Without makeForm, the real form is built on this
  // window and the settings reader.
  m_form =
      makeForm ? makeForm(*this, settings) : std::make_unique<TFormVaVazaduMain>(*this, settings);
}

MainWindow::~MainWindow() {
  m_form.reset();  // waits for a run still going (closing is refused while busy)
  if (m_window) {
    // Clearing quitOnDestroy keeps WM_DESTROY from posting WM_QUIT when the object, not the user,
    // ends the window.
    quitOnDestroy = false;
    ::DestroyWindow(m_window);
  }
}

void MainWindow::CreateControls() {
  // Created in tab order (Tab follows the order of creation), as the Qt
  // window has it: the button, the origin, the radio items, the custom
  // folder, the short name. Each label comes just before its field, so that
  // its Alt+letter goes to the field. The group box comes last, under the
  // controls it frames.
  MakeControl(m_window, WC_BUTTONW, texts::kBtnAggiornaKey,
              WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, kIdAggiorna);
  MakeControl(m_window, WC_STATICW, texts::kLabelOrigineKey,
              WS_VISIBLE | WS_GROUP | SS_LEFTNOWORDWRAP, kIdLabel1);
  m_origine = std::make_unique<FolderEdit>(m_window, kIdPercorsoOrigine, kIdBrowseOrigine,
                                           texts::kBrowseOrigineCaption, FolderDialogKind::kNative);
  for (size_t i = 0; i < std::size(kRadioIds); ++i) {
    // Only the first radio item starts a group and carries WS_TABSTOP, so Tab enters the three
    // items once and the arrow keys move among them.
    const DWORD first = i == 0 ? WS_GROUP | WS_TABSTOP : 0;
    MakeControl(m_window, WC_BUTTONW, kRadioTexts[i], WS_VISIBLE | BS_AUTORADIOBUTTON | first,
                kRadioIds[i]);
  }
  m_personalizzato =
      std::make_unique<FolderEdit>(m_window, kIdPercorsoPersonalizzato, kIdBrowsePersonalizzato,
                                   texts::kBrowsePersonalizzatoCaption, FolderDialogKind::kOwn);
  MakeControl(m_window, WC_STATICW, texts::kLabelDenominazioneKey,
              WS_VISIBLE | WS_GROUP | SS_LEFTNOWORDWRAP, kIdLabel2);
  HWND shortName =
      MakeControl(m_window, WC_EDITW, "", WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL,
                  kIdDenominazioneBreve, WS_EX_CLIENTEDGE);
  ::SendMessageW(shortName, EM_LIMITTEXT, layout::kShortNameMaxLength, 0);
  // The 0 to 100 range matches the percent that SetProgress clamps to.
  HWND progress = MakeControl(m_window, PROGRESS_CLASSW, "", WS_VISIBLE | WS_GROUP, kIdProgresso);
  ::SendMessageW(progress, PBM_SETRANGE32, 0, 100);
  MakeControl(m_window, WC_BUTTONW, texts::kGroupInstallazione, WS_VISIBLE | WS_GROUP | BS_GROUPBOX,
              kIdInstallazione);
  // The folder keeps its start and its last part when it must be shortened.
  MakeControl(m_window, WC_STATICW, "",
              WS_VISIBLE | WS_GROUP | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS,
              kIdLabelProgresso);
  MakeControl(m_window, WC_STATICW, "",
              WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, kIdLabelCartella);
  // Item 0 selected; a checked radio item takes the group's tab stop.
  ::SendMessageW(Control(kIdUtente), BM_SETCHECK, BST_CHECKED, 0);
}

// Recreates both fonts for `dpi`, sets the bold one only on the Aggiorna button and the plain one
// on everything else. It then places each control from the layout's window coordinates, scaled to
// `dpi`.
void MainWindow::ApplyDpi(int dpi) {
  m_dpi = dpi;
  // The controls hold the fonts: the old ones go once the new ones are set.
  const Font oldFont = std::move(m_font), oldBold = std::move(m_boldFont);
  m_font = MakeFormFont(dpi);
  m_boldFont = MakeFontLike(m_font.get(), true);

  for (const int id : {kIdPercorsoOrigine, kIdUtente, kIdTutti, kIdPersonalizzato,
                       kIdPercorsoPersonalizzato, kIdDenominazioneBreve, kIdProgresso, kIdLabel1,
                       kIdLabel2, kIdInstallazione, kIdLabelProgresso, kIdLabelCartella}) {
    SetFont(Control(id), m_font.get());
  }
  SetFont(Control(kIdAggiorna), m_boldFont.get());
  m_origine->SetFont(m_font.get());
  m_personalizzato->SetFont(m_font.get());

  using layout::MainPlaceInWindow;
  Place(Control(kIdAggiorna), MainPlaceInWindow("BtnAggiorna"), dpi);
  m_origine->Place(MainPlaceInWindow("EditS_PercorsoOrigine"), dpi);
  Place(Control(kIdProgresso), MainPlaceInWindow("Progresso"), dpi);
  Place(Control(kIdLabelProgresso), MainPlaceInWindow("LabelProgresso"), dpi);
  Place(Control(kIdLabelCartella), MainPlaceInWindow("LabelCartella"), dpi);
  const layout::Rect group = MainPlaceInWindow("Check_Installazione");
  Place(Control(kIdInstallazione), group, dpi);
  const layout::Rect custom = MainPlaceInWindow("EditS_PercorsoPersonalizzato");
  m_personalizzato->Place(custom, dpi);
  // RadioItemPlace places each item relative to the group box, hence the offsets by group.x and
  // group.y. An item whose rows overlap the custom field is cut to end at custom.x: an item at x
  // 20 beside a field at x 150 becomes at most 130 wide.
  for (int i = 0; i < static_cast<int>(std::size(kRadioIds)); ++i) {
    layout::Rect item = layout::RadioItemPlace(i, static_cast<int>(std::size(kRadioIds)), group);
    item.x += group.x;
    item.y += group.y;
    // An item beside the custom folder stops where the field starts.
    if (item.y < custom.Bottom() && item.Bottom() > custom.y)
      item.width = std::min(item.width, custom.x - item.x);
    Place(Control(kRadioIds[i]), item, dpi);
  }
  Place(Control(kIdDenominazioneBreve), MainPlaceInWindow("EditS_DenominazioneBreve"), dpi);
  // Labels are as large as their text, from the drawn top-left corner, and
  // stop before their field.
  const std::tuple<int, const char*, const char*> labels[] = {
      {kIdLabel1, "Label1", "EditS_PercorsoOrigine"},
      {kIdLabel2, "Label2", "EditS_DenominazioneBreve"}};
  // room runs from the label's left edge to 2 scaled units before its field. The label is as wide
  // as the smaller of its text and that room, and as tall as the larger of its text and its layout
  // height.
  for (const auto& [id, name, field] : labels) {
    const layout::Rect place = Scale(MainPlaceInWindow(name), dpi);
    const int room = Scale(MainPlaceInWindow(field).x, dpi) - place.x - Scale(2, dpi);
    const SIZE size = TextSize(m_window, m_font.get(), GetText(Control(id)));
    ::SetWindowPos(Control(id), nullptr, place.x, place.y, std::min<int>(size.cx, room),
                   std::max<int>(size.cy, place.height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(m_window, nullptr, TRUE);
}

void MainWindow::Show(int showCommand) {
  if (!m_window) return;
  ::ShowWindow(m_window, showCommand);
  ::UpdateWindow(m_window);
  // The short name is what the user has to type: the origin comes filled in.
  ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(kIdDenominazioneBreve)),
                 TRUE);
}

// Only the two folder fields have a browse button; any other id gives null.
HWND MainWindow::BrowseButton(int id) const {
  if (id == kIdPercorsoOrigine) return m_origine->Button();
  if (id == kIdPercorsoPersonalizzato) return m_personalizzato->Button();
  return nullptr;
}

// kInstallazione and kAggiorna have no edit and give null.
HWND MainWindow::EditOf(MainControl edit) const {
  switch (edit) {
    case MainControl::kPercorsoOrigine:
      return m_origine->Edit();
    case MainControl::kPercorsoPersonalizzato:
      return m_personalizzato->Edit();
    case MainControl::kDenominazioneBreve:
      return Control(kIdDenominazioneBreve);
    default:
      return nullptr;
  }
}

std::string MainWindow::Text(MainControl edit) const { return GetText(EditOf(edit)); }

void MainWindow::SetText(MainControl edit, const std::string& text) {
  win32::SetText(EditOf(edit), text);
}

int MainWindow::ItemIndex() const {
  for (size_t i = 0; i < std::size(kRadioIds); ++i) {
    if (::SendMessageW(Control(kRadioIds[i]), BM_GETCHECK, 0, 0) == BST_CHECKED)
      return static_cast<int>(i);
  }
  // -1 when no radio item is checked.
  return -1;
}

// Runs before a control is disabled. When the control holds the focus, the focused window is
// remembered for SetBusy(false) and the main window takes the focus. After the first such move,
// the main window holds the focus, so later calls in the same busy phase leave the remembered
// window alone.
void MainWindow::KeepFocusFrom(HWND control) {
  if (!OwnsFocus(control)) return;
  m_focusBeforeBusy = ::GetFocus();
  ::SetFocus(m_window);  // Alt+F4 and the system menu keep working
}

void MainWindow::SetEnabled(MainControl control, bool enabled) {
  switch (control) {
    case MainControl::kPercorsoOrigine:
      if (!enabled) KeepFocusFrom(m_origine->Edit());
      m_origine->SetEnabled(enabled);
      return;
    case MainControl::kPercorsoPersonalizzato:
      if (!enabled) KeepFocusFrom(m_personalizzato->Edit());
      m_personalizzato->SetEnabled(enabled);
      return;
    case MainControl::kInstallazione:
      for (const int id : kRadioIds) {
        if (!enabled) KeepFocusFrom(Control(id));
        ::EnableWindow(Control(id), enabled);
      }
      ::EnableWindow(Control(kIdInstallazione), enabled);
      return;
    case MainControl::kDenominazioneBreve:
      if (!enabled) KeepFocusFrom(Control(kIdDenominazioneBreve));
      ::EnableWindow(Control(kIdDenominazioneBreve), enabled);
      return;
    case MainControl::kAggiorna:
      if (!enabled) KeepFocusFrom(Control(kIdAggiorna));
      ::EnableWindow(Control(kIdAggiorna), enabled);
      return;
  }
}

void MainWindow::SetFocus(MainControl control) {
  HWND target = nullptr;
  switch (control) {
    case MainControl::kInstallazione:
      // clamp turns ItemIndex's -1, when nothing is checked, into the first item.
      target = Control(kRadioIds[std::clamp(ItemIndex(), 0, 2)]);
      break;
    case MainControl::kAggiorna:
      target = Control(kIdAggiorna);
      break;
    default:
      target = EditOf(control);
      break;
  }
  // As Tab moves it: an edit's text comes selected.
  if (target) ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
}

// Out-of-range values are pinned: 130 shows as 100 and -5 as 0.
void MainWindow::SetProgress(int percent) {
  ::SendMessageW(Control(kIdProgresso), PBM_SETPOS, std::clamp(percent, 0, 100), 0);
}

void MainWindow::SetProgressText(const std::string& status, const std::string& folder) {
  win32::SetText(Control(kIdLabelProgresso), status);
  win32::SetText(Control(kIdLabelCartella), folder);
}

// When busy ends, the remembered control gets the focus back only if it still exists, is enabled
// again and the main window still holds the focus, so a focus the user moved meanwhile stays where
// it is. The cursor is set directly only over this window or its children.
void MainWindow::SetBusy(bool busy) {
  m_busy = busy;
  if (!busy && m_focusBeforeBusy) {
    HWND focus = std::exchange(m_focusBeforeBusy, nullptr);
    if (::IsWindow(focus) && ::IsWindowEnabled(focus) && ::GetFocus() == m_window)
      ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  }
  // The pointer changes now, not at its next move.
  POINT cursor;
  if (m_window && ::GetCursorPos(&cursor)) {
    HWND under = ::WindowFromPoint(cursor);
    if (under == m_window || ::IsChild(m_window, under))
      ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
  }
}

void MainWindow::Close() {
  if (m_window) ::DestroyWindow(m_window);
}

// Draws only the bevels, at the DPI ApplyDpi last stored; the child controls paint themselves.
void MainWindow::Paint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_window, &paint);
  for (const char* panel : kBevelledPanels)
    DrawPanelBevel(dc, layout::MainPlaceInWindow(panel), m_dpi);
  ::EndPaint(m_window, &paint);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // A command that either folder field handles goes no further.
      if (m_origine->OnCommand(wParam) || m_personalizzato->OnCommand(wParam)) return 0;
      // The form's handlers run through RunHandler, so anything they throw is handled there
      // instead of crossing the window procedure.
      if (HIWORD(wParam) == BN_CLICKED && id == kIdAggiorna) {
        RunHandler([this] { m_form->BtnAggiornaClick(); });
        return 0;
      }
      if (HIWORD(wParam) == BN_CLICKED &&
          std::find(std::begin(kRadioIds), std::end(kRadioIds), id) != std::end(kRadioIds)) {
        RunHandler([this] { m_form->Check_InstallazioneClick(); });
        return 0;
      }
      // Enter with "Aggiorna!" disabled and Escape: the window has no OK or
      // Cancel button.
      if (id == IDOK || id == IDCANCEL) return 0;
      break;
    }
    case WM_CLOSE:
      // The form decides: the window is destroyed only when CloseQuery agrees, and otherwise the
      // close request is swallowed.
      RunHandler([this] {
        if (m_form->CloseQuery()) ::DestroyWindow(m_window);
      });
      return 0;
    case WM_SHOWWINDOW:
      // lParam 0 means ShowWindow itself showed the window. The posted message runs FormShow after
      // the showing has finished.
      if (wParam && lParam == 0) ::PostMessageW(m_window, kFormShow, 0, 0);
      break;
    case kFormShow:
      RunHandler([this] { m_form->FormShow(); });
      return 0;
    case WM_SETCURSOR:
      // Only the client area shows the busy cursor; the frame and caption keep their usual ones.
      if (m_busy && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DPICHANGED: {
      // The high word of wParam is the new DPI, and lParam points at the rectangle Windows
      // suggests for that DPI.
      ApplyDpi(HIWORD(wParam));
      MoveToSuggested(m_window, lParam);
      return 0;
    }
    case WM_DESTROY:
      // The user's close ends the message loop; the destructor clears quitOnDestroy beforehand.
      if (quitOnDestroy) ::PostQuitMessage(0);
      break;
  }
  // DefDlgProcW gives the window dialog keyboard handling, such as Tab, the arrow keys, mnemonics
  // and the default button set with DM_SETDEFID.
  return ::DefDlgProcW(m_window, message, wParam, lParam);
}

// The pointer comes from CreateWindowExW at WM_NCCREATE, which also sets m_window before any later
// message. Once the form exists, WM_NCDESTROY first goes to DefDlgProcW; then the pointer and
// m_window are cleared so the destructor does not destroy the window again.
LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->m_window = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->m_form) {
    if (message == WM_NCDESTROY && self) self->m_window = nullptr;
    return ::DefDlgProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    const LRESULT result = ::DefDlgProcW(window, message, wParam, lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->m_window = nullptr;
    return result;
  }
  return self->OnMessage(message, wParam, lParam);
}

}  // namespace rv::win32
