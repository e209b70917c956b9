/*
 * Samples sit in one list from most to least recently used, and mBytes tracks their total size
 * under the mutex. A hit moves to the front, so insertion evicts from the back.
 */
#include "Platform/Graphics/SampledPictures.hpp"

namespace tessaly::platform {

std::shared_ptr<const Bitmap> SampledPictures::find(const std::shared_ptr<const Bitmap>& bitmap, const Key& key) {
    const std::lock_guard lock(mMutex);
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->bitmap.expired()) {
            mBytes -= it->picture->bytes().size();
            it = mEntries.erase(it);
            continue;
        }
        // Neither owner ordering before the other means one shared control block, compared without
        // locking the weak pointer.
        if (!it->bitmap.owner_before(bitmap) && !bitmap.owner_before(it->bitmap) && it->key == key) {
            mEntries.splice(mEntries.begin(), mEntries, it);
            return mEntries.front().picture;
        }
        ++it;
    }
    return nullptr;
}

void SampledPictures::insert(const std::shared_ptr<const Bitmap>& bitmap, const Key& key,
                             std::shared_ptr<const Bitmap> picture) {
    const std::lock_guard lock(mMutex);
    mBytes += picture->bytes().size();
    mEntries.push_front({bitmap, key, std::move(picture)});
    // The newest sample stays even when it alone exceeds the limit: a 40 MiB one pushes out all
    // others.
    while (mEntries.size() > 1 && mBytes > kMaxBytes) {
        mBytes -= mEntries.back().picture->bytes().size();
        mEntries.pop_back();
    }
}

void SampledPictures::dropGone() {
    const std::lock_guard lock(mMutex);
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (!it->bitmap.expired()) {
            ++it;
            continue;
        }
        // Subtracted before the erase, which invalidates the iterator.
        mBytes -= it->picture->bytes().size();
        it = mEntries.erase(it);
    }
}

} // namespace tessaly::platform
