#pragma once
// One running copy per user: the first start owns a name on the session bus;
// a later start hands its arguments and working folder to it and ends, before
// it has touched the data folder. Without a session bus every start runs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovel::shell {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary, Alone };
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // `app_id` is the application identifier ("app.morvane.launcher").
  static std::unique_ptr<SingleInstance> start(const std::string& app_id, const std::vector<std::string>& args,
                                               const std::string& cwd);
  ~SingleInstance();

  Role role() const { return role_; }
  // Why this start runs alone, or why handing over failed.
  const std::string& problem() const { return problem_; }

  // Second starts arrive on the main loop; those that came before this call are handed over now.
  void on_second_start(Callback callback);

  // Gives the name up at once (a build started in this one's place must own it); later calls do nothing.
  void release();

  struct Impl;

 private:
  SingleInstance() = default;
  Role role_ = Role::Alone;
  std::string problem_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovel::shell
