// Console output and character text natives: bytes for the module author's
// console, and the text, font and colour that the character window draws
// over the picture. Only a new text asks for a rebuild of the picture; a
// new font or colour shows with the next rebuild.
#include <cstdint>
#include <string>

#include "engine/script_engine.h"
#include "host/console.h"
#include "natives/native_functions.h"

namespace pellamy {

namespace {

using Engine = ScriptEngine;

}  // namespace

namespace natives {

// The bytes as they are: no line end, no terminator, no conversion.
void ConsoleWrite(Engine& e, Cursor& c, CallFrame* f) {
  const std::string text = e.EvalString(c, f);
  if (!text.empty()) e.GetHost().console->Write(text);
}

void SetCharacterFont(Engine& e, Cursor& c, CallFrame* f) {
  TextState& t = e.Text();
  t.textFace = e.EvalString(c, f);
  t.textPointSize = e.EvalInt(c, f);
}

void SetCharacterTextColor(Engine& e, Cursor& c, CallFrame* f) {
  e.Text().textColor = static_cast<uint32_t>(e.EvalInt(c, f));
}

void SetCharacterText(Engine& e, Cursor& c, CallFrame* f) {
  TextState& t = e.Text();
  t.text = e.EvalString(c, f);
  t.textRect.left = e.EvalInt(c, f);
  t.textRect.top = e.EvalInt(c, f);
  t.textRect.right = e.EvalInt(c, f);
  t.textRect.bottom = e.EvalInt(c, f);
  t.textFormat = static_cast<uint32_t>(e.EvalInt(c, f));
  e.Character().imageChanged = true;
}

}  // namespace natives

}  // namespace pellamy
