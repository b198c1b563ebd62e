#pragma once
// The most-recently-used chain shared by the record, page and block caches:
// an intrusive doubly linked list whose head is the newest item and whose
// tail the oldest. ToOlder and ToNewer are pointers to the item's two links.

namespace vantrel {

template <class T, auto ToOlder, auto ToNewer>
struct TRecencyChain {
    static void PushHead(T*& head, T*& tail, T* item) {
        item->*ToOlder = head;
        item->*ToNewer = nullptr;
        if (head) head->*ToNewer = item;
        head = item;
        if (!tail) tail = item;
    }

    static void Unlink(T*& head, T*& tail, T* item) {
        if (item->*ToNewer) {
            (item->*ToNewer)->*ToOlder = item->*ToOlder;
        } else if (head == item) {
            head = item->*ToOlder;
        }
        if (item->*ToOlder) {
            (item->*ToOlder)->*ToNewer = item->*ToNewer;
        } else if (tail == item) {
            tail = item->*ToNewer;
        }
        item->*ToOlder = nullptr;
        item->*ToNewer = nullptr;
    }

    static void MoveToHead(T*& head, T*& tail, T* item) {
        if (item == head) return;
        Unlink(head, tail, item);
        PushHead(head, tail, item);
    }
};

}  // namespace vantrel
