// Heartbeats on REFEREES_SUBJECT and the partitions' subscriptions, as the membership decides.
#include "referee/sharing.hpp"

#include <algorithm>

#include "referee/log.hpp"

namespace quillane::referee {

// The order matters: membership_ and served_ are filled before the subscription is made, because
// its callback can run on the client library's thread at once, and serve() indexes served_ by
// partition. A failed subscription returns before anything is announced; otherwise the result is
// that of the first serve().
std::string Sharing::start(natsConnection* nc) {
    nc_ = nc;
    served_.assign(online::PARTITIONS, Served{});
    {
        std::lock_guard lock(mutex_);
        membership_.emplace(online::new_secret().substr(0, NAME_LENGTH), share_);
    }
    if (share_) {
        const natsStatus s = natsConnection_Subscribe(
            &referees_sub_, nc_, std::string(online::REFEREES_SUBJECT).c_str(),
            [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
                static_cast<Sharing*>(closure)->on_referee(std::string_view(
                    natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
                // on_referee reads a view into the message's own buffer, so the message is
                // destroyed only after it returns.
                natsMsg_Destroy(msg);
            },
            this);
        if (s != NATS_OK) {
            return std::string("cannot listen to the other referees: ") + natsStatus_GetText(s);
        }
        // Heard by the others at once; they are heard within a couple of their heartbeats.
        {
            std::lock_guard lock(mutex_);
            membership_->beat(SteadyClock::now());
        }
        announce(false);
        std::this_thread::sleep_for(2 * HEARTBEAT);
    }
    return serve();
}

void Sharing::keep() {
    if (share_) {
        keeper_ = std::thread([this] { run(); });
    }
}

// Locks mutex_ itself, so the caller must not hold it. Only the name is read under the lock; the
// publish runs outside it.
void Sharing::announce(bool leaving) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = heartbeat(membership_->name(), leaving);
    }
    natsConnection_Publish(nc_, std::string(online::REFEREES_SUBJECT).c_str(), text.data(),
                           static_cast<int>(text.size()));
}

// On the client library's thread: another referee's heartbeat, or its word that it leaves.
void Sharing::on_referee(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (membership_ && membership_->hear(text, SteadyClock::now())) {
        moved_ = true;
        changed_.notify_one();
    }
}

// Tells the others this referee is alive, and serves the partitions that fall to it among the
// referees alive, until stopped.
void Sharing::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wakes when the next heartbeat is due, or earlier when stop sets done_ or on_referee sets
        // moved_. The predicate sends a spurious wake-up back to waiting.
        changed_.wait_until(lock, membership_->next_beat(), [this] { return done_ || moved_; });
        if (done_) {
            return;
        }
        // Cleared under the lock and before serve(): a change heard while serve() runs sets it
        // again, and the next wait returns at once.
        moved_ = false;
        const bool beat = membership_->beat(SteadyClock::now());
        // announce and serve each lock mutex_, which is not recursive, so it must be free here.
        lock.unlock();
        if (beat) {
            announce(false);
        }
        if (const std::string error = serve(); !error.empty()) {
            log(error + "; trying again");
        }
        lock.lock();
    }
}

// Must be called without mutex_ held. The lock is taken only around membership calls, so
// on_referee need not wait for the NATS calls. A failed listen does not skip the tail: drained
// subscriptions, news and the mask are still handled before the error is returned.
std::string Sharing::serve() {
    Membership::Plan plan;
    {
        std::lock_guard lock(mutex_);
        plan = membership_->plan(SteadyClock::now());
    }
    // What a partition let go had queued is still judged: its subscriptions are drained.
    for (const int p : plan.release) {
        for (auto*& sub : served_[static_cast<std::size_t>(p)].subs) {
            // Draining goes on after this call returns, so the pointer moves to draining_ until it
            // is finished. The slot is nulled so that the partition can be listened on again, and
            // so that the subscription has one owner.
            natsSubscription_Drain(sub);
            draining_.push_back(sub);
            sub = nullptr;
        }
    }
    std::string error;
    for (const int p : plan.listen) {
        Served& served = served_[static_cast<std::size_t>(p)];
        const char* kinds[3] = {"propose", "act", "history"};
        for (int k = 0; k < 3 && error.empty(); ++k) {
            error = dispatch_.listen(&served.subs[k], online::partition_subject(kinds[k], p));
        }
        if (!error.empty()) {
            // A partition is served by all three subscriptions or by none. If "act" fails,
            // "propose" is undone here and "history" was never tried, so its slot is still null.
            for (auto*& sub : served.subs) {
                if (sub != nullptr) {
                    natsSubscription_Unsubscribe(sub);
                    natsSubscription_Destroy(sub);
                    sub = nullptr;
                }
            }
            break;
        }
        std::lock_guard lock(mutex_);
        membership_->listening(p);
    }
    // Subscriptions drained to their end are let go.
    draining_.erase(std::remove_if(draining_.begin(), draining_.end(),
                                   [](natsSubscription* sub) {
                                       if (natsSubscription_IsValid(sub)) {
                                           return false;
                                       }
                                       natsSubscription_Destroy(sub);
                                       return true;
                                   }),
                    draining_.end());
    std::optional<std::string> news;
    {
        std::lock_guard lock(mutex_);
        news = membership_->news();
        // A copy in an atomic, so that serving_mask() can be read from another thread without the
        // lock.
        serving_mask_ = membership_->serving_mask();
    }
    if (news) {
        log(*news);
    }
    return error;
}

// The keeper is joined before the farewell, so no heartbeat of its own can follow and make this
// referee look alive again. A second call, such as the destructor's, finds no thread to join.
void Sharing::stop(bool connected) {
    if (keeper_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        keeper_.join();
    }
    // The others take this referee's partitions when they hear it leave; a moment for that, so
    // that its players' requests find a referee.
    if (referees_sub_ && connected) {
        announce(true);
        // The publish may only have reached the client's buffer; the flush waits up to a second
        // for the server to have it.
        natsConnection_FlushTimeout(nc_, 1000);
        bool others = false;
        {
            std::lock_guard lock(mutex_);
            others = membership_->others();
        }
        if (others) {
            std::this_thread::sleep_for(2 * HEARTBEAT);
        }
    }
}

// Call it after stop, since the keeper uses served_ too. Slots without a subscription come along
// as null entries. With referees_sub_ null, a later stop sends no farewell.
std::vector<natsSubscription*> Sharing::take_subscriptions() {
    std::vector<natsSubscription*> subs;
    for (auto& served : served_) {
        subs.insert(subs.end(), std::begin(served.subs), std::end(served.subs));
    }
    subs.push_back(referees_sub_);
    served_.clear();
    referees_sub_ = nullptr;
    return subs;
}

std::vector<natsSubscription*> Sharing::take_draining() {
    return std::exchange(draining_, {});
}

std::string Sharing::name() {
    std::lock_guard lock(mutex_);
    return membership_ ? membership_->name() : std::string();
}

std::size_t Sharing::referees() {
    std::lock_guard lock(mutex_);
    return membership_ ? membership_->referees() : 1;
}

}  // namespace quillane::referee
