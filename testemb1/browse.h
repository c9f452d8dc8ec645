// The demonstration program's browse of a query: the screen (title line, browse, status line)
// and its key loop. In the program only MAIN calls these; they are declared here so that the
// tests can drive them on an in-memory console.
#pragma once

#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/core/value.h"

namespace testemb1 {

// The query is reached only through its messages (RecCount, LastRec, FCount, FieldName,
// FieldGet, GoTop, GoBottom, Skip, aStructure), as the runtime program sends them: any object
// answering them can be browsed, and a value that does not answer raises the runtime's error.

// Draws the whole screen for oQuery and runs the key loop until Esc. cTitle: a character value
// gives the title " la tabla " + UPPER(cTitle), anything else " la consulta". A query with no
// rows shows only the ALERT "No hay registros" (after a key) and draws nothing else.
void TALVERNBRW(const rt::Value& oQuery, const rt::Value& cTitle);

// Installs goTopBlock, goBottomBlock (both do nothing while the query's LastRec is 0) and
// skipBlock (the query's Skip of n, which returns the rows moved) on oBrowse. The blocks hold
// the query. Returns NIL.
rt::Value SETBROWSE(rt::TBrowse& oBrowse, const rt::Value& oQuery);

// A block without parameters returning the query's FieldGet of column n (1-based).
rt::Value DATACOL(const rt::Value& oQuery, int n);

// For a column whose descriptor n (the query's aStructure) has type letter "N": the picture of
// as many "9" as the descriptor's length, then "." and as many "9" as its decimals when those
// are more than 0. Columns of other types keep the browse's default display.
void SETPICTURE(rt::TBColumn& oColumn, const rt::Value& oQuery, int n);

// The last screen row the module uses: 24 whatever the console's size, so the status line
// stays on row 24 and the browse ends at row 23 on a taller console.
int MAXROW();

}  // namespace testemb1
