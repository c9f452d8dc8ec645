// The .docx writer: a package of five parts, the body written as one table per TableModel.
#include "runtime/office/internal/docx_file.h"

#include <zip.h>

#include <memory>

#include "runtime/office/internal/utf8_text.h"
#include "runtime/rtl/safe_file.h"

namespace rt::office {

namespace {

// Each part of the package needs a content type: the two .rels parts get theirs from the
// extension, while the document, styles and core properties are named one by one. A part added to
// the list in WriteDocx needs its entry here too, unless a default fits it.
constexpr const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)";

// The way into the package: a reader finds the main document through rId1 and not by its name.
// Targets here are relative to the package root.
constexpr const char* kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(</Relationships>)";

// Targets are relative to the folder of word/document.xml, so "styles.xml" means word/styles.xml.
// Without this link the table styles named in the body would not be found.
constexpr const char* kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

constexpr const char* kCore =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:creator>Talvern</dc:creator>)"
    R"(</cp:coreProperties>)";

// The argument must be a string literal, as it is joined to its neighbours at compile time. Border
// widths are in eighths of a point: "4" draws half a point, "8" a full one.
#define TALVERN_BORDERS(sz)                          \
  "<w:tblBorders><w:top w:val=\"single\" w:sz=\"" sz \
  "\" w:space=\"0\" w:color=\"auto\"/>"              \
  "<w:left w:val=\"single\" w:sz=\"" sz              \
  "\" w:space=\"0\" w:color=\"auto\"/>"              \
  "<w:bottom w:val=\"single\" w:sz=\"" sz            \
  "\" w:space=\"0\" w:color=\"auto\"/>"              \
  "<w:right w:val=\"single\" w:sz=\"" sz             \
  "\" w:space=\"0\" w:color=\"auto\"/>"              \
  "<w:insideH w:val=\"single\" w:sz=\"" sz           \
  "\" w:space=\"0\" w:color=\"auto\"/>"              \
  "<w:insideV w:val=\"single\" w:sz=\"" sz "\" w:space=\"0\" w:color=\"auto\"/></w:tblBorders>"

// Normal text, the plain table, the grid a new table gets, and AutoFormat 36: a grid whose
// first row is bold white on dark blue.
constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="22"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/>)"
    R"(</w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>)"
    R"(<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/>)"
    R"(<w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/>)"
    R"(</w:tblCellMar></w:tblPr></w:style>)"
    R"(<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:basedOn w:val="TableNormal"/>)"
    "<w:tblPr>" TALVERN_BORDERS("4") "</w:tblPr></w:style>"
    R"(<w:style w:type="table" w:styleId="TalvernAutoFormat36"><w:name w:val="Talvern AutoFormat 36"/>)"
    R"(<w:basedOn w:val="TableNormal"/>)"
    "<w:tblPr>" TALVERN_BORDERS("8") "</w:tblPr>"
    R"(<w:tblStylePr w:type="firstRow"><w:rPr><w:b/><w:bCs/><w:color w:val="FFFFFF"/></w:rPr>)"
    R"(<w:tcPr><w:shd w:val="clear" w:color="auto" w:fill="1F3864"/></w:tcPr></w:tblStylePr>)"
    R"(</w:style></w:styles>)";

#undef TALVERN_BORDERS

// Text for a w:t element: markup characters escaped, control characters other than the tab
// (which the caller has taken out) left out.
void AppendEscaped(std::string& out, std::string_view text) {
  // Quotes are left alone, which is right for element content but not for an attribute value.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        // The cast keeps the bytes of multi-byte UTF-8 characters: as signed chars they would be
        // negative and be dropped with the control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

// Turns each line of the text into a paragraph with a single run, and each tab into a w:tab
// element. "a", tab, "b", line break, "c" gives two paragraphs, the first with two texts and a tab
// between them. run_props is inserted as it stands, so it must be ready markup or empty.
void AppendParagraphs(std::string& out, std::string_view raw, const char* run_props) {
  // Declared outside the if because text may be a view into it until the end of the function.
  std::string repaired;
  std::string_view text = raw;
  if (!IsValidUtf8(text)) {
    repaired = RepairUtf8(text);
    text = repaired;
  }
  std::size_t at = 0;
  // Runs at least once and allows at to equal the size, so empty text gives one empty paragraph
  // and a final line break gives one after it: for "a\n" the passes start at 0 and 2, and at is
  // then 3, which ends the loop.
  do {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view para = text.substr(at, end - at);
    if (para.empty()) {
      out += "<w:p/>";
    } else {
      out += "<w:p><w:r>";
      out += run_props;
      for (std::size_t p = 0;;) {
        const std::size_t tab = para.find('\t', p);
        const std::string_view piece =
            para.substr(p, (tab == std::string_view::npos ? para.size() : tab) - p);
        // Tabs side by side, or at either end, leave empty pieces, which need no element. On the
        // others xml:space keeps leading and trailing blanks, which a reader may otherwise strip.
        if (!piece.empty()) {
          out += "<w:t xml:space=\"preserve\">";
          AppendEscaped(out, piece);
          out += "</w:t>";
        }
        if (tab == std::string_view::npos) break;
        out += "<w:tab/>";
        p = tab + 1;
      }
      out += "</w:r></w:p>";
    }
    // Takes CR LF as one line break; a CR or LF alone is a break too.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    at = end + 1;
  } while (at <= text.size());
}

// The columns get equal widths by integer division: three get 3024 twips each. The max guards
// against dividing by zero. The width appears both in the grid and in each cell, and the two are
// meant to agree.
void AppendTable(std::string& out, const TableModel& t) {
  // The text width of an A4 page with 2.5 cm margins, shared by the columns (twips).
  const int width = 9072 / std::max(1, t.columns);
  // These names must match the w:styleId values in kStyles.
  const char* style = t.format == TableFormat::kAutoFormat36 ? "TalvernAutoFormat36"
                      : t.format == TableFormat::kGrid       ? "TableGrid"
                                                             : "TableNormal";
  out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"";
  out += style;
  // w:firstRow switches on the first-row formatting of the style; without it the AutoFormat 36
  // header would look like the other rows.
  out +=
      "\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblLook w:val=\"04A0\" w:firstRow=\"1\" "
      "w:lastRow=\"0\" w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"1\" "
      "w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
  const std::string col = "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
  for (int c = 0; c < t.columns; ++c) out += col;
  out += "</w:tblGrid>";
  const std::string cell_head =
      "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>";
  // Cells are addressed from 1, in rows and in columns.
  for (int r = 1; r <= t.rows; ++r) {
    // The header row of AutoFormat 36 repeats on every page, as a heading should.
    const bool header = r == 1 && t.format == TableFormat::kAutoFormat36;
    out += header ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
    for (int c = 1; c <= t.columns; ++c) {
      out += cell_head;
      const std::string& text = t.Cell(r, c);
      // A cell must contain at least one paragraph, so an empty one still gets w:p.
      if (text.empty())
        out += "<w:p/>";
      else
        AppendParagraphs(out, text, "");
      out += "</w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
}

// Abandons an archive without writing it, for the returns that come before a successful zip_close.
struct ZipDiscard {
  void operator()(zip_t* z) const noexcept {
    if (z) zip_discard(z);
  }
};

}  // namespace

// Builds the body as one string, packs it with the fixed parts into a zip in memory, reads the
// bytes back and only then goes to the file. Every return of false sets *error first, so error
// must not be null.
bool WriteDocx(const DocumentModel& doc, const std::string& path, std::string* error) {
  std::string body;
  body.reserve(4096);
  body +=
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  // All leading text comes before the first table.
  if (!doc.leading_text.empty()) AppendParagraphs(body, doc.leading_text, "");
  for (const TableModel& t : doc.tables) {
    AppendTable(body, t);
    // A table is followed by a paragraph, as the format wants the body to end in one.
    body += "<w:p/>";
  }
  // A document with neither text nor tables still gets one paragraph.
  if (doc.tables.empty() && doc.leading_text.empty()) body += "<w:p/>";
  // The section properties must be the last element of the body. The page is A4 in twips, and
  // 11906 less two margins of 1417 leaves the 9072 that AppendTable shares among the columns, so
  // the numbers have to change together.
  body += R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1417" w:right="1417" )"
          R"(w:bottom="1417" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
          R"(</w:sectPr></w:body></w:document>)";

  // The package is made in memory and written through the safe file writer: libzip given a path
  // would put a temporary file of its own beside it.
  zip_error_t ze;
  zip_error_init(&ze);
  // Also releases ze, so it may run only once and the caller must return afterwards.
  auto zip_reason = [&ze](std::string_view what) {
    std::string why = std::string(what) + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return why;
  };
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (!buffer) {
    *error = zip_reason("the package cannot be made");
    return false;
  }
  // Kept past zip_close, which would otherwise free it with the archive.
  zip_source_keep(buffer);
  struct SourceFree {
    void operator()(zip_source_t* s) const noexcept { zip_source_free(s); }
  };
  // Declared before the archive so that it is destroyed after it, and the buffer is still there
  // while an unfinished archive is being discarded.
  const std::unique_ptr<zip_source_t, SourceFree> keep(buffer);
  // ZIP_TRUNCATE starts an empty archive instead of looking for an existing one in the empty
  // buffer.
  std::unique_ptr<zip_t, ZipDiscard> zip(zip_open_from_source(buffer, ZIP_TRUNCATE, &ze));
  if (!zip) {
    *error = zip_reason("the package cannot be made");
    return false;
  }
  zip_error_fini(&ze);
  // The views point into the constants and into body, which must not change from here until
  // zip_close has read them.
  const struct {
    const char* name;
    std::string_view data;
  } parts[] = {
      {"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kPackageRels},
      {"docProps/core.xml", kCore},           {"word/_rels/document.xml.rels", kDocumentRels},
      {"word/styles.xml", kStyles},           {"word/document.xml", body},
  };
  for (const auto& part : parts) {
    // The buffers outlive zip_close, which reads them.
    zip_source_t* src = zip_source_buffer(zip.get(), part.data.data(), part.data.size(), 0);
    if (!src || zip_file_add(zip.get(), part.name, src, ZIP_FL_ENC_UTF_8) < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (src) zip_source_free(src);
      *error = zip_strerror(zip.get());
      return false;
    }
  }
  // The parts are read and compressed here, not when they are added. If this fails the archive
  // stays open, and the unique_ptr discards it.
  if (zip_close(zip.get()) != 0) {
    *error = zip_strerror(zip.get());
    return false;
  }
  // A successful zip_close has already freed the archive, so letting the unique_ptr discard it
  // would free it twice.
  zip.release();  // closed: nothing left to discard
  std::string bytes;
  // Seeking to the end and asking for the position gives the size of the package, so the string
  // can be sized once.
  if (zip_source_open(buffer) != 0 || zip_source_seek(buffer, 0, SEEK_END) != 0 ||
      zip_source_tell(buffer) < 0) {
    *error = std::string("the package cannot be read back: ") +
             zip_error_strerror(zip_source_error(buffer));
    return false;
  }
  bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  // Back to the start for the actual read; fewer bytes than the measured size count as a failure,
  // so a truncated package is never written.
  if (zip_source_seek(buffer, 0, SEEK_SET) != 0 ||
      zip_source_read(buffer, bytes.data(), bytes.size()) !=
          static_cast<zip_int64_t>(bytes.size())) {
    *error = std::string("the package cannot be read back: ") +
             zip_error_strerror(zip_source_error(buffer));
    zip_source_close(buffer);
    return false;
  }
  zip_source_close(buffer);

  rt::SafeFile file;
  // The target path is first touched here, with the whole package in hand. The chain stops at the
  // first step that fails, so Commit runs only after a complete write.
  if (!file.Open(path) || !file.Write(bytes) || !file.Commit()) {
    *error = file.reason();
    return false;
  }
  return true;
}

}  // namespace rt::office
