#pragma once

namespace quellmark {

// Asks the allocator to hand memory it holds but no longer uses back to the system. Where the
// platform has no such call it does nothing.
void returnFreedMemory();

}  // namespace quellmark
