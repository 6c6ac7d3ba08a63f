/*
 * Builds and runs the error report window: the constructor registers the class once and creates
 * the window at its owner's DPI, and WindowProc binds the object to its handle at WM_NCCREATE.
 * Messages reach OnMessage only once the controls exist. ApplyDpi rebuilds the fonts and calls
 * Arrange, which maps the client size back to the 96 dpi layout and moves every control in one
 * deferred batch. ShowModal centres the window, disables the owner and loops until Close sets
 * m_closed or the window is destroyed, while button clicks are passed to TFormExceptMessage
 * through RunHandler.
 */
#include "gui/win32/Win32ExceptMessage.h"

#include <algorithm>
#include <utility>

#include "gui/Layout.h"
#include "gui/RunHandler.h"
#include "gui/Texts.h"
#include "gui/win32/Win32Controls.h"
#include "gui/win32/Win32InstallationPath.h"

namespace rv::win32 {

namespace {

constexpr wchar_t kReportClass[] = L"RuVizizivReport";
constexpr DWORD kReportStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kReportExStyle = WS_EX_CONTROLPARENT;
// The memo keeps at least this many lines when the window is made small.
constexpr int kMinimumMemoLines = 4;

void RegisterReportClass(WNDPROC procedure) {
  // The function-local static makes registration happen on the first call only; later calls ignore
  // their procedure, which here is always ReportWindow::WindowProc.
  static const bool registered = RegisterDialogClass(kReportClass, procedure);
  (void)registered;
}

// The memo is read-only: Tab leaves it, Enter and Escape go to the window.
LRESULT CALLBACK MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
  // The edit's own answer is taken first and then trimmed, so the other key codes it asks for are
  // kept.
  if (message == WM_GETDLGCODE) {
    LRESULT code = ::DefSubclassProc(window, message, wParam, lParam);
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    if (key && key->message == WM_KEYDOWN &&
        (key->wParam == VK_TAB || key->wParam == VK_RETURN || key->wParam == VK_ESCAPE)) {
      // For Tab, Enter and Escape key-downs, dropping the "want" bits leaves these keys to the
      // window's keyboard handling instead of the memo.
      code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
    }
    // Tab is never claimed, even when no key message comes with the query.
    return code & ~DLGC_WANTTAB;
  }
  // Removed at WM_NCDESTROY, the window's last message, so the subclass never outlives its edit.
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, &MemoProc, 0);
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// A double click on the path field opens the picture, as its "..." button does.
LRESULT CALLBACK PathProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data) {
  if (message == WM_LBUTTONDBLCLK) {
    // `data` is &m_form as given in CreateControls; the form is a member destroyed only after the
    // destructor has destroyed the window, so it is alive here.
    auto* form = reinterpret_cast<TFormExceptMessage*>(data);
    RunHandler([form] { form->EditS_FileImmagineDblClick(); });
    return 0;
  }
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, &PathProc, 0);
  return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

ReportWindow::ReportWindow(HWND owner, DesktopGrabber& grabber)
    : m_owner(owner), m_form(*this, grabber) {
  RegisterReportClass(&WindowProc);
  // With no owner, the DPI of the monitor holding the screen origin is used.
  const int dpi = owner ? DpiOf(owner) : DpiAt(POINT{0, 0});
  // The design client size is scaled to the DPI, and WindowSizeFor adds the frame for this style
  // so that the client area, not the outer window, has the design proportions.
  const SIZE size =
      WindowSizeFor(Scale(layout::kReportClientWidth, dpi), Scale(layout::kReportClientHeight, dpi),
                    kReportStyle, kReportExStyle, dpi);
  ::CreateWindowExW(kReportExStyle, kReportClass, Widen(texts::kReportTitle).c_str(), kReportStyle,
                    CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, owner, nullptr,
                    ::GetModuleHandleW(nullptr), this);
  // m_window is set by WindowProc during WM_NCCREATE; if creation failed it stays null, no
  // controls are made and ShowModal returns at once.
  if (!m_window) return;
  CreateControls();
  // The DPI is read again from the created window, which may have opened on a monitor other than
  // the guessed one.
  ApplyDpi(DpiOf(m_window));
}

ReportWindow::~ReportWindow() {
  // DestroyWindow sends WM_NCDESTROY, which clears the user data and m_window, so no later message
  // reaches this object.
  if (m_window) ::DestroyWindow(m_window);
}

void ReportWindow::CreateControls() {
  // Tab order as the form has it: the buttons, then the memo, the check box
  // and the path field. The help panel and the "..." button take no focus.
  const std::pair<int, const char*> buttons[] = {
      {kIdChiudi, texts::kBtnChiudi}, {kIdInvia, texts::kBtnInvia}, {kIdSalva, texts::kBtnSalva}};
  // Only Chiudi starts a group among the buttons, so arrow keys move among the three; each later
  // control starts a group of its own.
  for (const auto& [id, text] : buttons) {
    MakeControl(m_window, WC_BUTTONW, text,
                WS_VISIBLE | WS_TABSTOP | (id == kIdChiudi ? WS_GROUP : 0) | BS_PUSHBUTTON, id);
  }
  HWND memo = MakeControl(m_window, WC_EDITW, "",
                          WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_HSCROLL | WS_VSCROLL |
                              ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                          kIdMemoErrore, WS_EX_CLIENTEDGE);
  ::SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);
  ::SetWindowSubclass(memo, &MemoProc, 0, 0);
  MakeControl(m_window, WC_BUTTONW, texts::kChkAllegaImmagine,
              WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, kIdAllegaImmagine);
  // Read-only: drawn in the button face colour, as the form has it.
  HWND path = MakeControl(m_window, WC_EDITW, "",
                          WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_READONLY | ES_AUTOHSCROLL,
                          kIdFileImmagine, WS_EX_CLIENTEDGE);
  ::SetWindowSubclass(path, &PathProc, 0, reinterpret_cast<DWORD_PTR>(&m_form));
  MakeControl(m_window, WC_BUTTONW, texts::kBtnMostraImmagine,
              WS_VISIBLE | WS_GROUP | BS_PUSHBUTTON, kIdMostraImmagine);
  MakeControl(m_window, WC_STATICW, texts::kTitoloErrore,
              WS_VISIBLE | WS_GROUP | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, kIdTitoloErrore);
  // Made last on purpose: WindowProc forwards to OnMessage only once m_aiuto exists, so OnMessage
  // never runs with controls missing.
  m_aiuto = std::make_unique<HintBoxControl>(m_window, kIdAiuto);
  m_aiuto->Box().Lines() = m_form.HelpLines();  // parsed at the first painting
}

void ReportWindow::ApplyDpi(int dpi) {
  m_dpi = dpi;
  // The controls hold the fonts: the old ones go once the new ones are set.
  const Font oldFont = std::move(m_font), oldBold = std::move(m_boldFont),
             oldAiuto = std::move(m_aiutoFont);
  m_font = MakeFormFont(dpi);
  m_boldFont = MakeFontLike(m_font.get(), true);
  for (const int id : {kIdMemoErrore, kIdAllegaImmagine, kIdFileImmagine, kIdMostraImmagine})
    SetFont(Control(id), m_font.get());
  for (const int id : {kIdChiudi, kIdInvia, kIdSalva, kIdTitoloErrore})
    SetFont(Control(id), m_boldFont.get());
  // FitAiutoFont reads m_font and m_dpi, so it must come after both are set.
  m_aiuto->SetFont(FitAiutoFont());
  Arrange();
}

HFONT ReportWindow::FitAiutoFont() {
  const layout::Rect design = Scale(
      layout::ReportLayout(layout::kReportClientWidth, layout::kReportClientHeight).Aiuto, m_dpi);
  // Drops the choice made at the previous DPI before fitting again.
  m_aiutoFont.Reset();
  // The form's font is kept when the whole help text fits the design rectangle in it.
  if (m_aiuto->DrawsAllText(m_font.get(), design.width, design.height)) return m_font.get();
  // Tries 8, 7.5 and 7 pt in turn; the last candidate is kept even when it does not fit either, so
  // 7 pt is used when nothing fits whole.
  for (const int tenths : {80, 75, 70}) {
    Font candidate = MakeShellFont(m_dpi, tenths);
    const bool whole = m_aiuto->DrawsAllText(candidate.get(), design.width, design.height);
    m_aiutoFont = std::move(candidate);
    if (whole) break;
  }
  return m_aiutoFont ? m_aiutoFont.get() : m_font.get();
}

SIZE ReportWindow::MinimumClientSize() const {
  // The fixed bands whole, the buttons' panel whole, and a few lines of the memo.
  const layout::ReportPlaces design =
      layout::ReportLayout(layout::kReportClientWidth, layout::kReportClientHeight);
  // Zeroed so that, if no DC is obtained, the memo lines add nothing to the height.
  TEXTMETRICW metrics{};
  if (HDC dc = ::GetDC(m_window)) {
    {
      const Selected selected(dc, m_font.get());
      ::GetTextMetricsW(dc, &metrics);
    }
    ::ReleaseDC(m_window, dc);
  }
  // The heights of the bands that do not stretch, in design units, scaled below.
  const int fixed = design.PnlInfo.height + design.TitoloErrore.height + design.Panel2.height +
                    design.BarraPulsanti.height;
  return {Scale(design.Panel1.width, m_dpi), Scale(fixed, m_dpi) +
                                                 kMinimumMemoLines * metrics.tmHeight +
                                                 2 * ::GetSystemMetrics(SM_CYHSCROLL)};
}

void ReportWindow::Arrange() {
  RECT client;
  ::GetClientRect(m_window, &client);
  // The layout is drawn at 96 dpi: the client size is taken back to it.
  const layout::ReportPlaces p = layout::ReportLayout(::MulDiv(client.right, kDesignDpi, m_dpi),
                                                      ::MulDiv(client.bottom, kDesignDpi, m_dpi));
  const std::pair<int, layout::Rect> places[] = {
      {kIdChiudi, p.BtnChiudi},
      {kIdInvia, p.BtnInvia},
      {kIdSalva, p.BtnSalva},
      {kIdMemoErrore, p.MemoErrore},
      {kIdAllegaImmagine, p.ChkAllegaImmagine},
      {kIdFileImmagine, p.EditS_FileImmagine},
      {kIdMostraImmagine, p.BtnMostraImmagine},
      {kIdAiuto, p.Aiuto},
  };
  // One slot per entry of places plus one for the title.
  HDWP batch = ::BeginDeferWindowPos(static_cast<int>(std::size(places)) + 1);
  const auto place = [&](HWND control, const layout::Rect& rect) {
    const layout::Rect scaled = Scale(rect, m_dpi);
    // DeferWindowPos returns null on failure; from then on the remaining controls are placed one
    // by one with Place.
    if (batch) {
      batch =
          ::DeferWindowPos(batch, control, nullptr, scaled.x, scaled.y, std::max(scaled.width, 0),
                           std::max(scaled.height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (!batch) Place(control, rect, m_dpi);
  };
  for (const auto& [id, rect] : places) place(Control(id), rect);
  // The title's text sits inside its bevel.
  const layout::Rect title = Scale(p.TitoloErrore, m_dpi);
  // A fixed inset of 2 pixels at every DPI.
  const int edge = 2;
  if (batch) {
    batch = ::DeferWindowPos(batch, Control(kIdTitoloErrore), nullptr, title.x + edge,
                             title.y + edge, std::max(title.width - 2 * edge, 0),
                             std::max(title.height - 2 * edge, 0), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Applies every move of the batch at once.
  if (batch) ::EndDeferWindowPos(batch);
  ::InvalidateRect(m_window, nullptr, TRUE);
}

void ReportWindow::Paint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_window, &paint);
  RECT client;
  ::GetClientRect(m_window, &client);
  const layout::ReportPlaces p = layout::ReportLayout(::MulDiv(client.right, kDesignDpi, m_dpi),
                                                      ::MulDiv(client.bottom, kDesignDpi, m_dpi));
  // The panels are only drawn bevels, with no window of their own, so they are painted here at the
  // current layout.
  for (const layout::Rect& panel : {p.PnlInfo, p.TitoloErrore, p.Panel2})
    DrawPanelBevel(dc, panel, m_dpi);
  ::EndPaint(m_window, &paint);
}

void ReportWindow::SetMemoLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The separator goes only between lines, so an empty vector gives an empty memo; the multiline
    // edit needs "\r\n" to break lines.
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  SetText(Control(kIdMemoErrore), text);
}

void ReportWindow::SetImagePath(const std::string& path) {
  SetText(Control(kIdFileImmagine), path);
}

bool ReportWindow::ImageExcluded() const {
  // True only when the check box is checked.
  return ::SendMessageW(Control(kIdAllegaImmagine), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ReportWindow::ShowModal() {
  if (!m_window) return;
  m_closed = false;
  // Centred on the screen the owner is on.
  RECT frame;
  ::GetWindowRect(m_window, &frame);
  // Work area of the owner's monitor.
  const RECT area = WorkAreaOf(m_owner);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  ::SetWindowPos(m_window, nullptr, area.left + (area.right - area.left - width) / 2,
                 std::max(area.top, area.top + (area.bottom - area.top - height) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The owner is touched only if it was enabled, so an owner that was already disabled stays
  // disabled afterwards.
  const bool disableOwner = m_owner && ::IsWindowEnabled(m_owner);
  if (disableOwner) ::EnableWindow(m_owner, FALSE);
  ::ShowWindow(m_window, SW_SHOW);
  ::UpdateWindow(m_window);
  ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(kIdChiudi)), TRUE);
  if (onShown) onShown(*this);
  // Also ends if the window is destroyed while the loop runs, since m_window then becomes null.
  RunMessageLoopUntil([this] { return m_closed || !m_window; });
  // The owner first, so that it is the one activated when this one goes.
  if (disableOwner) ::EnableWindow(m_owner, TRUE);
  // The window is only hidden here; the destructor destroys it.
  if (m_window) ::ShowWindow(m_window, SW_HIDE);
}

void ReportWindow::Close() { m_closed = true; }

LRESULT ReportWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
          case kIdChiudi:
            RunHandler([this] { m_form.BtnChiudiClick(); });
            return 0;
          case kIdInvia:
            RunHandler([this] { m_form.BtnInviaClick(); });
            return 0;
          case kIdSalva:
            RunHandler([this] { m_form.BtnSalvaClick(); });
            return 0;
          case kIdMostraImmagine:
            RunHandler([this] { m_form.BtnMostraImmagineClick(); });
            return 0;
          case IDCANCEL:  // Escape closes, as the close box does
            Close();
            return 0;
          // Swallowed, so Enter does not end the report.
          case IDOK:
            return 0;
        }
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SYSCOMMAND:
      // Minimising the report minimises the program: its owner, which takes
      // this window along, without activating it.
      if ((wParam & 0xFFF0) == SC_MINIMIZE && m_owner) {
        ::ShowWindow(m_owner, SW_SHOWMINNOACTIVE);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // Activating the report while the program is minimised restores the owner without taking
      // activation from the report.
      if (LOWORD(wParam) != WA_INACTIVE && m_owner && ::IsIconic(m_owner))
        ::ShowWindow(m_owner, SW_SHOWNOACTIVATE);
      break;
    case WM_SIZE:
      // When minimised the client area is empty, so the layout is kept as it was.
      if (wParam != SIZE_MINIMIZED) Arrange();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The minimum client size is turned into a frame size, the size that ptMinTrackSize expects.
      const SIZE client = MinimumClientSize();
      const SIZE frame = WindowSizeFor(client.cx, client.cy, kReportStyle, kReportExStyle, m_dpi);
      info->ptMinTrackSize = {frame.cx, frame.cy};
      return 0;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DPICHANGED: {
      // HIWORD(wParam) is the new DPI; lParam points to the rectangle the system suggests.
      ApplyDpi(HIWORD(wParam));
      MoveToSuggested(m_window, lParam);
      return 0;
    }
  }
  // Everything else goes to the dialog default procedure, which also gives the dialog keyboard
  // behaviour.
  return ::DefDlgProcW(m_window, message, wParam, lParam);
}

LRESULT CALLBACK ReportWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<ReportWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->m_window = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ReportWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    // Default processing runs first, then the object is detached from the handle.
    const LRESULT result = ::DefDlgProcW(window, message, wParam, lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self) self->m_window = nullptr;
    return result;
  }
  // Until its controls exist the window only takes the system's defaults.
  if (!self || !self->m_aiuto) return ::DefDlgProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

ReportWindowFactory MakeReportWindowFactory(std::function<HWND()> owner) {
  // owner() is called anew for each report; the grabber and window live on the stack and are
  // destroyed when this call returns.
  return [owner = std::move(owner)](const TReportRequest& request, const std::string& extended,
                                    TReportSender* sender) {
    GdiDesktopGrabber grabber;
    ReportWindow window(owner ? owner() : nullptr, grabber);
    window.Form().ReportSenderRef = sender;
    window.Form().SupportAddress = RegistrySupportAddress();
    window.Form().ShowReport(request, extended);
  };
}

}  // namespace rv::win32
