// Diagnostics of the engine: notes about damage the engine met and worked
// around or refused (a block of a sorted table that does not decode, a column
// that does not read). Library code never prints; it hands each note to the
// sink the application installed, which routes it to its trace log. Without a
// sink the notes are dropped. The sink is process-wide and may be called from
// any thread, also while the caller holds a store's lock: it must not call back
// into the engine.
//
// Informational notes (section sizes of an encoded change block, for people
// tuning the formats) go to a sink of their own, empty unless installed, so
// the trace log is not filled with them; `info_enabled` lets a caller skip
// composing a note nobody takes.
#pragma once

#include <functional>
#include <string_view>

namespace dorv::base {

using DiagnosticSink = std::function<void(std::string_view note)>;

// Installs the sink (an empty function drops notes again) and returns the
// previous one.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

// Hands one note to the current sink.
void diagnose(std::string_view note);

// The same for informational notes.
DiagnosticSink set_info_sink(DiagnosticSink sink);
bool info_enabled();
void info(std::string_view note);

}  // namespace dorv::base
