#pragma once

namespace zav {

// The reports name Windows fonts ("Arial", "Arial Narrow", "Courier New", "Tahoma"). Maps them
// to their metric-compatible twins (Liberation Sans, Liberation Sans Narrow, Liberation Mono,
// and Wine's Tahoma) so that text keeps the widths the layouts were drawn for. Wine installs
// its fonts outside fontconfig's directories, so its Tahoma is registered with the
// application's font database here. Safe to call more than once; needs a QGuiApplication.
void installReportFontSubstitutes();

} // namespace zav
