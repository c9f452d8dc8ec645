// Interface languages: the locale's Windows identifier, each family's words and codes, and
// number formats turned into the file format's form.
#include "runtime/office/internal/language.h"

#include <algorithm>
#include <clocale>
#include <optional>

#include "runtime/office/automation.h"
#include "runtime/rtl/strings.h"
#include "runtime/rtl/user_locale.h"

namespace rt::office {

namespace {

constexpr LanguageForms kEnglish = {
    "y", "m", "d", "TRUE", "FALSE", "General", "Sheet", {"SUM", "AVERAGE", "MIN", "MAX", "COUNT"}};
constexpr LanguageForms kSpanish = {
    "a",     "m",        "d",    "VERDADERO",
    "FALSO", "Estándar", "Hoja", {"SUMA", "PROMEDIO", "MIN", "MAX", "CONTAR"}};
constexpr LanguageForms kGerman = {
    "J",      "M",        "T",       "WAHR",
    "FALSCH", "Standard", "Tabelle", {"SUMME", "MITTELWERT", "MIN", "MAX", "ANZAHL"}};
constexpr LanguageForms kFrench = {
    "a", "m", "j", "VRAI", "FAUX", "Standard", "Feuil", {"SOMME", "MOYENNE", "MIN", "MAX", "NB"}};
constexpr LanguageForms kItalian = {
    "a",     "m",        "g",      "VERO",
    "FALSO", "Generale", "Foglio", {"SOMMA", "MEDIA", "MIN", "MAX", "CONTA.NUMERI"}};
constexpr LanguageForms kPortuguese = {
    "a",     "m",     "d",     "VERDADEIRO",
    "FALSO", "Geral", "Folha", {"SOMA", "MÉDIA", "MÍNIMO", "MÁXIMO", "CONTAR"}};

// Windows language identifiers of the locales a POSIX system names, language_TERRITORY.
struct LocaleId {
  const char* name;
  int id;
};
constexpr LocaleId kLocaleIds[] = {
    {"en_US", 1033}, {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},
    {"en_IE", 6153}, {"en_ZA", 7177},  {"en_IN", 16393}, {"en_SG", 18441}, {"es_ES", 3082},
    {"es_MX", 2058}, {"es_AR", 11274}, {"es_CO", 9226},  {"es_CL", 13322}, {"es_PE", 10250},
    {"es_VE", 8202}, {"es_US", 21514}, {"de_DE", 1031},  {"de_AT", 3079},  {"de_CH", 2055},
    {"de_LU", 4103}, {"fr_FR", 1036},  {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},
    {"fr_LU", 5132}, {"it_IT", 1040},  {"it_CH", 2064},  {"pt_PT", 2070},  {"pt_BR", 1046},
    {"nl_NL", 1043}, {"nl_BE", 2067},  {"sv_SE", 1053},  {"da_DK", 1030},  {"nb_NO", 1044},
    {"nn_NO", 2068}, {"fi_FI", 1035},  {"is_IS", 1039},  {"pl_PL", 1045},  {"cs_CZ", 1029},
    {"sk_SK", 1051}, {"hu_HU", 1038},  {"ro_RO", 1048},  {"bg_BG", 1026},  {"hr_HR", 1050},
    {"sl_SI", 1060}, {"sr_RS", 9242},  {"el_GR", 1032},  {"tr_TR", 1055},  {"ru_RU", 1049},
    {"uk_UA", 1058}, {"et_EE", 1061},  {"lv_LV", 1062},  {"lt_LT", 1063},  {"ca_ES", 1027},
    {"eu_ES", 1069}, {"gl_ES", 1110},  {"he_IL", 1037},  {"ar_SA", 1025},  {"ja_JP", 1041},
    {"ko_KR", 1042}, {"zh_CN", 2052},  {"zh_TW", 1028},  {"zh_HK", 3076},  {"th_TH", 1054},
    {"vi_VN", 1066}, {"id_ID", 1057},  {"hi_IN", 1081},
};

std::optional<int>& ChosenLanguage() {
  thread_local std::optional<int> chosen;
  return chosen;
}

// Whether `text` at `i` starts with `code`, letters compared without case.
bool CodeAt(std::string_view text, std::size_t i, std::string_view code) {
  return !code.empty() && text.size() - i >= code.size() &&
         EqualsNoCase(text.substr(i, code.size()), code);
}

// The index after the part of a number format at `i` that is not translated (quoted text, a
// backslash escape, a [..] part), or i + 1 when none starts there.
std::size_t SkipLiteral(std::string_view f, std::size_t i) {
  const char c = f[i];
  if (c == '\\') return std::min(f.size(), i + 2);
  if (c != '"' && c != '[') return i + 1;
  const std::size_t end = f.find(c == '"' ? '"' : ']', i + 1);
  return end == std::string_view::npos ? f.size() : end + 1;
}

}  // namespace

int LanguageIdOfLocale(std::string_view name) {
  // "pt_BR.UTF-8@euro": the part before the codeset and modifier.
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  for (const LocaleId& l : kLocaleIds)
    if (base == l.name) return l.id;
  // A territory the table lacks: the language's main country.
  const std::string_view lang = base.substr(0, base.find('_'));
  if (lang.size() >= 2)
    for (const LocaleId& l : kLocaleIds)
      if (std::string_view(l.name).substr(0, 2) == lang) return l.id;
  return 1033;
}

void SetInterfaceLanguage(std::optional<int> language_id) { ChosenLanguage() = language_id; }

int InterfaceLanguage() {
  if (ChosenLanguage()) return *ChosenLanguage();
  const char* process = std::setlocale(LC_MESSAGES, nullptr);
  std::string name = process ? process : "C";
  if (name == "C" || name == "POSIX") name = UserLocaleName("LC_MESSAGES");
  return LanguageIdOfLocale(name);
}

const LanguageForms& FormsOf(int language_id) {
  // The primary language is the identifier's low ten bits, shared by every territory.
  switch (language_id & 0x3FF) {
    case 0x0A:
      return kSpanish;
    case 0x07:
      return kGerman;
    case 0x0C:
      return kFrench;
    case 0x10:
      return kItalian;
    case 0x16:
      return kPortuguese;
    default:
      return kEnglish;
  }
}

std::string NumberFormatToFile(std::string_view local, const LanguageForms& forms,
                               std::string_view decimal_sep, std::string_view thousands_sep) {
  if (AllTrimView(local).empty() || EqualsNoCase(AllTrimView(local), forms.general) ||
      EqualsNoCase(AllTrimView(local), "General"))
    return "General";
  // A format with date codes keeps its separators: the "." of "dd.mm.yyyy" is a literal there.
  bool has_date = false;
  for (std::size_t i = 0; i < local.size(); i = SkipLiteral(local, i)) {
    if (CodeAt(local, i, forms.year_code) || CodeAt(local, i, forms.day_code)) has_date = true;
  }
  std::string out;
  out.reserve(local.size());
  for (std::size_t i = 0; i < local.size();) {
    const char c = local[i];
    if (c == '"' || c == '[' || c == '\\') {  // as it stands
      const std::size_t stop = SkipLiteral(local, i);
      out.append(local.substr(i, stop - i));
      i = stop;
    } else if (has_date && CodeAt(local, i, forms.year_code)) {
      out += 'y';
      i += std::string_view(forms.year_code).size();
    } else if (has_date && CodeAt(local, i, forms.month_code)) {
      out += 'm';
      i += std::string_view(forms.month_code).size();
    } else if (has_date && CodeAt(local, i, forms.day_code)) {
      out += 'd';
      i += std::string_view(forms.day_code).size();
    } else if (!has_date && CodeAt(local, i, decimal_sep)) {
      out += '.';
      i += decimal_sep.size();
    } else if (!has_date && CodeAt(local, i, thousands_sep)) {
      out += ',';
      i += thousands_sep.size();
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace rt::office
