// Where the windows' controls are, in pixels at 96 dpi, written once for both
// front ends so that a test's coordinates and a user's habits serve both.
// Positions are relative to the control's parent, as the forms were drawn.
#pragma once

#include <string_view>

namespace rv::layout {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Main window: client area 462 x 271, fixed size.
inline constexpr int kMainClientWidth = 462;
inline constexpr int kMainClientHeight = 271;

struct ControlPlace {
  std::string_view name;
  std::string_view parent;  // "" for the window
  Rect rect;
};

// Panels stack from the bottom: Panel1 (the button), Panel4 (the progress
// bar), Panel5 (the short name); the radio group fills what is left between
// them and the top panel. The custom folder lies over the radio group, beside
// its third item.
inline constexpr ControlPlace kMainPlaces[] = {
    {"Panel1", "", {0, 235, 462, 36}},
    {"Panel2", "", {0, 0, 462, 47}},
    {"Panel3", "Panel1", {346, 0, 116, 36}},
    {"BtnAggiorna", "Panel3", {2, 3, 112, 32}},
    {"EditS_PercorsoOrigine", "Panel2", {164, 12, 288, 21}},
    {"Label1", "Panel2", {9, 15, 150, 13}},
    {"Panel4", "", {0, 194, 462, 41}},
    {"Progresso", "Panel4", {10, 9, 444, 23}},
    {"Check_Installazione", "", {0, 47, 462, 106}},
    {"EditS_PercorsoPersonalizzato", "", {110, 123, 343, 21}},
    {"Panel5", "", {0, 153, 462, 41}},
    {"Label2", "Panel5", {10, 13, 150, 13}},
    {"EditS_DenominazioneBreve", "Panel5", {164, 10, 288, 21}},
    // Under the bar, beside the button: what the run is doing, and in which folder.
    {"LabelProgresso", "Panel1", {10, 4, 332, 14}},
    {"LabelCartella", "Panel1", {10, 19, 332, 14}},
};
// The place of a named control of the main window; a zero rect for none.
Rect MainPlace(std::string_view name);
// The same in window (client) coordinates.
Rect MainPlaceInWindow(std::string_view name);

// The radio group's items: one column, spread evenly below the caption, whose
// text is `captionHeight` pixels high (13 for the 8-point form font).
Rect RadioItemPlace(int index, int count, const Rect& group, int captionHeight = 13);

// The width of a folder field's browse button, inside the field's right edge.
inline constexpr int kBrowseButtonWidth = 21;

// Short name field: at most this many characters (the table keeps 32).
inline constexpr int kShortNameMaxLength = 32;

// Report window: client area 421 x 417 at its design size; resizable.
inline constexpr int kReportClientWidth = 421;
inline constexpr int kReportClientHeight = 417;

// Every control of the report window in client coordinates, for a client
// area of `width` x `height`: the info panel on top (160), the button bar at
// the bottom (33, the buttons in a 305-wide panel on its right), the middle
// panel in between with its title (21), the memo and the image panel (52) at
// its bottom. The image row follows PnlImmagineResize.
struct ReportPlaces {
  Rect PnlInfo, Aiuto, Panel3, TitoloErrore, MemoErrore, Panel2, PnlImmagine, ChkAllegaImmagine,
      EditS_FileImmagine, BtnMostraImmagine, BarraPulsanti, Panel1, BtnChiudi, BtnInvia, BtnSalva;
};
ReportPlaces ReportLayout(int width, int height);

}  // namespace rv::layout
