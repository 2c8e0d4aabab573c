#pragma once
// The desktop's single-instance mechanism, per data folder: a GApplication
// (org.freedesktop.Application on the D-Bus session bus) whose id is made
// from the data folder, so several programs with folders of their own live
// side by side on one session, while a second start on the same folder finds
// the first. The first instance shows and focuses its window when activated;
// a second start activates it and exits.
//
// GUI thread only.
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kelm::shell {

class SingleInstance {
 public:
  enum class Role {
    kFirst,   // this process owns the folder's name on the bus
    kSecond,  // another process does
    kNoBus,   // no session bus: nobody can be found, nor find us
  };

  // Registers on the session bus under the folder's id.
  SingleInstance(const std::string& base_id, const std::filesystem::path& data_dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  const std::string& id() const { return id_; }

  // kSecond: asks the first instance to show its window, waiting for its
  // answer a few seconds at most. False when it could not be reached.
  bool activate_first();
  // kFirst: `show` runs on the GUI thread whenever a second start activates us.
  void on_activate(std::function<void()> show);

 private:
  static void activated(GApplication*, gpointer self);

  std::string id_;
  GApplication* app_ = nullptr;  // owned
  Role role_ = Role::kNoBus;
  std::function<void()> show_;
};

// "<base_id>.d<16 hex digits of a hash of the folder's absolute path>": a
// valid application id, the same for one folder on every start.
std::string instance_id(const std::string& base_id, const std::filesystem::path& data_dir);

}  // namespace kelm::shell
