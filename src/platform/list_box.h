#pragma once

// A list of text entries that the user picks from, such as the main dialog's subfolder list.

#include <string>

class ListBox {
  public:
    virtual ~ListBox() = default;

    virtual int Count() const = 0;
    // Removes the entry at `index`, which must be below Count().
    virtual void DeleteAt(int index) = 0;
    // Adds an entry; the list keeps its entries sorted.
    virtual void Add(const std::string& text) = 0;
};
