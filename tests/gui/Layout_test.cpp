// Where the windows' controls go: the main window's fixed places composed into
// window coordinates, and the report window's places at its design size and
// when it is resized.
#include "gui/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace rv::layout {

void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

Rect Relative(const Rect& child, const Rect& parent) {
  return {child.x - parent.x, child.y - parent.y, child.width, child.height};
}

TEST(MainLayoutTest, PlacesComposeIntoTheWindow) {
  const struct {
    const char* name;
    Rect inWindow;
  } cases[] = {
      {"BtnAggiorna", {348, 238, 112, 32}},
      {"Progresso", {10, 203, 444, 23}},
      {"EditS_PercorsoOrigine", {164, 12, 288, 21}},
      {"EditS_DenominazioneBreve", {164, 163, 288, 21}},
      {"EditS_PercorsoPersonalizzato", {110, 123, 343, 21}},
      {"Label2", {10, 166, 150, 13}},
      {"Nessuno", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainPlaceInWindow(c.name), c.inWindow) << c.name;
  }

  // The bottom panels stack up from the bottom edge; the group fills the rest.
  EXPECT_EQ(MainPlace("Panel1").Bottom(), kMainClientHeight);
  EXPECT_EQ(MainPlace("Panel4").Bottom(), MainPlace("Panel1").y);
  EXPECT_EQ(MainPlace("Panel5").Bottom(), MainPlace("Panel4").y);
  EXPECT_EQ(MainPlace("Check_Installazione").y, MainPlace("Panel2").Bottom());
  EXPECT_EQ(MainPlace("Check_Installazione").Bottom(), MainPlace("Panel5").y);
  // The progress words lie under the bar, left of the button's panel.
  for (const char* label : {"LabelProgresso", "LabelCartella"}) {
    EXPECT_GE(MainPlaceInWindow(label).y, MainPlaceInWindow("Progresso").Bottom()) << label;
    EXPECT_LT(MainPlace(label).Right(), MainPlace("Panel3").x) << label;
  }
  EXPECT_GE(MainPlace("LabelCartella").y, MainPlace("LabelProgresso").Bottom());
  for (const ControlPlace& place : kMainPlaces) {
    const Rect rect = MainPlaceInWindow(place.name);
    EXPECT_GE(rect.x, 0) << place.name;
    EXPECT_LE(rect.Right(), kMainClientWidth) << place.name;
    EXPECT_LE(rect.Bottom(), kMainClientHeight) << place.name;
  }
}

// The custom folder field lies beside the third radio item; the items stay
// below the caption and inside the group whatever the caption's font.
TEST(MainLayoutTest, CustomFolderLiesBesideTheThirdItem) {
  const Rect group = MainPlace("Check_Installazione");
  const Rect field = MainPlace("EditS_PercorsoPersonalizzato");
  const Rect third = RadioItemPlace(2, 3, group);
  const int itemMiddle = group.y + third.y + third.height / 2;
  EXPECT_LE(std::abs(itemMiddle - (field.y + field.height / 2)), 1);

  for (const int caption : {13, 16, 20}) {
    Rect previous{};
    for (int i = 0; i < 3; ++i) {
      const Rect item = RadioItemPlace(i, 3, group, caption);
      EXPECT_GE(item.y, caption) << caption << " " << i;  // below the caption
      EXPECT_LE(item.Bottom(), group.height) << caption << " " << i;
      EXPECT_GT(item.height, 0) << caption << " " << i;
      if (i > 0) {
        EXPECT_GE(item.y, previous.Bottom()) << caption << " " << i;
      }
      previous = item;
    }
  }
}

TEST(ReportLayoutTest, DesignSizeGivesTheDesignedPlaces) {
  const ReportPlaces p = ReportLayout(kReportClientWidth, kReportClientHeight);
  EXPECT_EQ(p.PnlInfo, (Rect{0, 0, 421, 160}));
  EXPECT_EQ(p.TitoloErrore, (Rect{0, 160, 421, 21}));
  EXPECT_EQ(p.BarraPulsanti, (Rect{0, 384, 421, 33}));
  EXPECT_EQ(p.Panel2, (Rect{0, 332, 421, 52}));
  EXPECT_EQ(p.MemoErrore, (Rect{0, 181, 421, 151}));
  // The image row, relative to the image panel.
  EXPECT_EQ(Relative(p.ChkAllegaImmagine, p.PnlImmagine), (Rect{5, 3, 131, 17}));
  EXPECT_EQ(Relative(p.EditS_FileImmagine, p.PnlImmagine), (Rect{5, 23, 384, 21}));
  EXPECT_EQ(Relative(p.BtnMostraImmagine, p.PnlImmagine), (Rect{392, 23, 21, 21}));
  // The buttons, relative to their right-aligned panel.
  EXPECT_EQ(p.Panel1, (Rect{421 - 305, 384, 305, 33}));
  EXPECT_EQ(Relative(p.BtnChiudi, p.Panel1), (Rect{2, 2, 98, 30}));
  EXPECT_EQ(Relative(p.BtnInvia, p.Panel1), (Rect{104, 2, 98, 29}));
  EXPECT_EQ(Relative(p.BtnSalva, p.Panel1), (Rect{206, 2, 98, 29}));
  // The help panel inside the info panel's bevels and border.
  EXPECT_EQ(p.Aiuto, (Rect{5, 5, 411, 150}));
}

TEST(ReportLayoutTest, ResizingKeepsTheButtonBesideThePath) {
  const struct {
    int width, height;
  } sizes[] = {{421, 417}, {541, 457}, {1024, 768}, {422, 418}, {420, 416},
               {300, 300}, {421, 200}, {100, 100},  {30, 30},   {0, 0}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const ReportPlaces p = ReportLayout(s.width, s.height);
    const Rect& edit = p.EditS_FileImmagine;
    const Rect& button = p.BtnMostraImmagine;
    EXPECT_EQ(edit.width, std::max(p.PnlImmagine.width - 33, 0));
    EXPECT_EQ(button.x, edit.Right() + 3);
    EXPECT_EQ(button.y, edit.y);
    EXPECT_EQ(button.width, 21);
    EXPECT_EQ(button.height, 21);
    if (p.PnlImmagine.width >= 33) {
      EXPECT_EQ(button.Right(), p.PnlImmagine.Right() - 4);
    }
    EXPECT_EQ(edit.x - p.PnlImmagine.x, 5);

    // The button bar keeps its panel on the right and its buttons in it.
    EXPECT_EQ(p.Panel1.Right(), s.width);
    EXPECT_EQ(Relative(p.BtnChiudi, p.Panel1), (Rect{2, 2, 98, 30}));
    EXPECT_EQ(Relative(p.BtnSalva, p.Panel1), (Rect{206, 2, 98, 29}));

    // Top to bottom without gaps while there is room; never a negative size.
    EXPECT_EQ(p.TitoloErrore.y, p.PnlInfo.Bottom());
    EXPECT_EQ(p.MemoErrore.y, p.TitoloErrore.Bottom());
    EXPECT_EQ(p.Panel2.y, p.MemoErrore.Bottom());
    if (s.height >= 160 + 21 + 52 + 33) {
      EXPECT_EQ(p.Panel2.Bottom(), p.BarraPulsanti.y);
      EXPECT_EQ(p.BarraPulsanti.Bottom(), s.height);
      EXPECT_EQ(p.MemoErrore.height, s.height - 160 - 21 - 52 - 33);
    }
    for (const Rect& r : {p.PnlInfo, p.Aiuto, p.Panel3, p.TitoloErrore, p.MemoErrore, p.Panel2,
                          p.PnlImmagine, p.EditS_FileImmagine, p.BarraPulsanti, p.Panel1}) {
      EXPECT_GE(r.width, 0);
      EXPECT_GE(r.height, 0);
    }
    for (const Rect& r : {p.PnlInfo, p.TitoloErrore, p.MemoErrore, p.Panel2, p.BarraPulsanti})
      EXPECT_EQ(r.width, s.width);
  }
}

}  // namespace
}  // namespace rv::layout
