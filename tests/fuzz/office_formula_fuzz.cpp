// Fuzz target: worksheet formulas in every interface language, translated to the file form and
// computed over a small sheet, and number formats turned into the file form.
#include <cstdint>
#include <string>

#include "runtime/office/internal/formula.h"
#include "runtime/office/internal/language.h"
#include "runtime/office/internal/sheet_model.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const rt::office::SheetModel sheet = [] {
    rt::office::SheetModel m;
    m.SetNumber(m.At(1, 1), 1.5);
    m.SetNumber(m.At(2, 1), -2);
    m.SetText(m.At(3, 1), "text");
    m.SetBool(m.At(1, 2), true);
    return m;
  }();
  static constexpr int kLanguages[] = {1033, 0x0C0A, 0x0407, 0x040C, 0x0410, 0x0416};
  fuzz::Input in(data, size);
  fuzz::Guarded([&] {
    const std::uint8_t mode = in.Byte();
    const rt::office::LanguageForms& forms =
        rt::office::FormsOf(kLanguages[mode % (sizeof kLanguages / sizeof kLanguages[0])]);
    const std::string_view format = in.Text();
    (void)rt::office::NumberFormatToFile(format, forms, (mode & 8) ? "," : ".",
                                         (mode & 8) ? "." : ",");
    const std::string_view formula = in.Rest();
    std::string error;
    if (const auto file = rt::office::FormulaToFile(formula, forms, &error)) {
      // What was translated computes (or fails with a reason), and the file form translates
      // again under the file's own names.
      if (!rt::office::ComputeFormula(*file, sheet, &error) && error.empty()) std::abort();
      if (!rt::office::FormulaToFile("=" + *file, rt::office::FormsOf(1033), &error))
        std::abort();
    } else if (error.empty()) {
      std::abort();  // a refusal always says why
    }
    (void)rt::office::ComputeFormula(formula, sheet, &error);
  });
  return 0;
}
