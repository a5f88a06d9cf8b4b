#pragma once

class QLineEdit;

namespace vantory {

// Makes the field's clear button (setClearButtonEnabled) appear and vanish in the frame of the
// key that gave or took the field's text, instead of the toolkit's fade after it.
void showClearButtonAtOnce(QLineEdit* field);

}  // namespace vantory
