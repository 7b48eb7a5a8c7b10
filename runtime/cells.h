// The program's cells, what it keeps in its data segment: each layer names
// its cells once, in a list that takes their bytes as the program is loaded,
// and the program entry puts every cell back to those bytes, so that a second
// show in one process starts from the same state as the first.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

class LoadedCells {
 public:
  // Takes the bytes of each cell as they are now: made before the program
  // runs, the cells hold their load-time values.
  template <class... Cells>
  explicit LoadedCells(Cells&... cells) {
    (Keep(cells), ...);
  }

  template <class Cell>
  void Keep(Cell& cell) {
    static_assert(std::is_trivially_copyable_v<Cell>, "a cell is put back byte for byte");
    void* address = const_cast<void*>(static_cast<const volatile void*>(&cell));
    const auto* bytes = static_cast<const std::byte*>(address);
    images_.push_back({address, std::vector<std::byte>(bytes, bytes + sizeof cell)});
  }

  // Puts every cell back to its load-time bytes.
  void Restore() const {
    for (const Image& image : images_) std::memcpy(image.cell, image.bytes.data(), image.bytes.size());
  }

 private:
  struct Image {
    void* cell;
    std::vector<std::byte> bytes;
  };
  std::vector<Image> images_;
};

// Puts the runtime's cells back to their load-time values.
void RestoreRuntimeCells();
