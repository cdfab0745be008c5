#include "fiscal/printing.hpp"

#include <string>

namespace pelvarok {

unsigned columns_for_width(std::uint8_t width_mm) { return width_mm < 59 ? 32 : 48; }

RenderOptions render_options_for(const PrinterSettings& settings, bool cash_sale) {
  return RenderOptions{columns_for_width(settings.width_mm), settings.cut, cash_sale && settings.open_drawer};
}

Document make_test_document(std::uint8_t width_mm) {
  Document doc;
  doc.lines = {
      CenterLine{"Pelvarok Zaviv", true, true},
      CenterLine{"Sinov cheki / Тестовый чек", false, false},
      DividerLine{},
      TextLine{"O\u02BBzbekcha: o\u02BB g\u02BB sh ch \u2014 Ўзбекча: ў қ ғ ҳ", false},
      PairLine{"Patir non 2 x 4 000", "8 000", false},
      PairLine{"Jami", "8 000 so'm", true},
      DividerLine{},
      TextLine{"Qog'oz: " + std::to_string(width_mm) + " mm, versiya 0.2.2", false},
      QrLine{std::string(kServiceHomePage)},
  };
  return doc;
}

}  // namespace pelvarok
