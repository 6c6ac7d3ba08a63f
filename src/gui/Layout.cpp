/*
 * Answers where controls sit. The main window's places come from the fixed kMainPlaces table: they
 * are looked up by name, either relative to the parent or summed up the parent chain into client
 * coordinates. Radio items are spread by arithmetic over a group rect. The report window's rects
 * are all computed from its client size, each placed from rects set before it, so the order of the
 * assignments in ReportLayout matters.
 */
#include "gui/Layout.h"

#include <algorithm>

namespace rv::layout {

// A linear search by exact name in which the first match wins; an unknown name gives the zero
// rect.
Rect MainPlace(std::string_view name) {
  for (const ControlPlace& place : kMainPlaces)
    if (place.name == name) return place.rect;
  return {};
}

// Recurses up the parent chain, adding each parent's offset; for example BtnAggiorna {2,3} in
// Panel3 {346,0} in Panel1 {0,235} gives {348,238,112,32}.
Rect MainPlaceInWindow(std::string_view name) {
  for (const ControlPlace& place : kMainPlaces) {
    if (place.name != name) continue;
    Rect rect = place.rect;
    if (!place.parent.empty()) {
      const Rect parent = MainPlaceInWindow(place.parent);
      rect.x += parent.x;
      rect.y += parent.y;
    }
    return rect;
  }
  return {};
}

// A count of zero or less gives the zero rect, so the division below never runs by zero.
Rect RadioItemPlace(int index, int count, const Rect& group, int captionHeight) {
  if (count <= 0) return {};
  const int space = group.height - captionHeight - 5;
  const int itemHeight = space / count;
  // Each item gets the integer share of the space, and half the remainder pushes the first item
  // down. For example a group 106 high with a caption of 13 and 3 items gives space 88, items 29
  // high, remainder 1 (halved to 0), tops at 14, 43 and 72.
  const int top = captionHeight + 1 + (space % count) / 2;
  return {8, top + index * itemHeight, group.width - 10, itemHeight};
}

ReportPlaces ReportLayout(int width, int height) {
  constexpr int kInfoHeight = 160;
  constexpr int kInfoBorder = 3;
  constexpr int kBarHeight = 33;
  constexpr int kBarPanelWidth = 305;
  constexpr int kTitleHeight = 21;
  constexpr int kImageHeight = 52;
  constexpr int kImageBorder = 5;

  ReportPlaces p;
  // Negative sizes are taken as zero, so every width and height below stays at zero or more.
  width = std::max(width, 0);
  height = std::max(height, 0);
  p.PnlInfo = {0, 0, width, kInfoHeight};
  // A raised and a lowered bevel take two pixels a side, the border three more.
  constexpr int kBevel = 2;
  constexpr int kInset = kBevel + kInfoBorder;
  p.Aiuto = {kInset, kInset, std::max(width - 2 * kInset, 0), kInfoHeight - 2 * kInset};
  // The bar sits at the bottom but never above the info panel; below a height of 193 it starts at
  // 160 and reaches past the client area.
  p.BarraPulsanti = {0, std::max(height - kBarHeight, kInfoHeight), width, kBarHeight};
  p.Panel3 = {0, kInfoHeight, width, std::max(p.BarraPulsanti.y - kInfoHeight, 0)};
  p.TitoloErrore = {0, p.Panel3.y, width, kTitleHeight};
  // The image panel hugs the middle panel's bottom but never rises over the title; the memo gets
  // what is left between them. At 421 x 417: bar y 384, title bottom 181, image panel y 332, memo
  // 151 high.
  p.Panel2 = {0, std::max(p.Panel3.Bottom() - kImageHeight, p.TitoloErrore.Bottom()), width,
              kImageHeight};
  p.MemoErrore = {0, p.TitoloErrore.Bottom(), width,
                  std::max(p.Panel2.y - p.TitoloErrore.Bottom(), 0)};
  p.PnlImmagine = {p.Panel2.x + kBevel, p.Panel2.y + kBevel, std::max(width - 2 * kBevel, 0),
                   kImageHeight - 2 * kBevel};
  // Inside the image panel: the check box above the path field and its button;
  // the field takes the width, the button stays 3 pixels to its right.
  const Rect& image = p.PnlImmagine;
  p.ChkAllegaImmagine = {image.x + kImageBorder, image.y + 3, 131, 17};
  p.EditS_FileImmagine = {image.x + kImageBorder, image.y + 23, std::max(image.width - 33, 0), 21};
  p.BtnMostraImmagine = {p.EditS_FileImmagine.Right() + 3, image.y + 23, 21, 21};
  // The button panel is anchored to the right edge; at width 421 it starts at x 116.
  p.Panel1 = {width - kBarPanelWidth, p.BarraPulsanti.y, kBarPanelWidth, kBarHeight};
  p.BtnChiudi = {p.Panel1.x + 2, p.Panel1.y + 2, 98, 30};
  p.BtnInvia = {p.Panel1.x + 104, p.Panel1.y + 2, 98, 29};
  p.BtnSalva = {p.Panel1.x + 206, p.Panel1.y + 2, 98, 29};
  return p;
}

}  // namespace rv::layout
