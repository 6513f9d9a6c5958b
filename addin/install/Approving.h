// The command environment the registration gives the office's extension manager.
#pragma once

#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/ucb/XCommandEnvironment.hpp>
#include <com/sun/star/ucb/XProgressHandler.hpp>
#include <cppuhelper/implbase2.hxx>

namespace slidehook {

// Says yes to the manager's "about to be installed" question, as `unopkg add` does unasked.
class Approving
    : public cppu::WeakImplHelper2<css::ucb::XCommandEnvironment, css::task::XInteractionHandler> {
 public:
  css::uno::Reference<css::task::XInteractionHandler> SAL_CALL getInteractionHandler() override {
    return this;
  }
  css::uno::Reference<css::ucb::XProgressHandler> SAL_CALL getProgressHandler() override {
    return {};
  }
  void SAL_CALL handle(const css::uno::Reference<css::task::XInteractionRequest>& request) override {
    const auto continuations = request->getContinuations();
    for (sal_Int32 i = 0; i < continuations.getLength(); ++i) {
      css::uno::Reference<css::task::XInteractionApprove> approve(continuations[i],
                                                                   css::uno::UNO_QUERY);
      if (approve.is()) {
        approve->select();
        return;
      }
    }
  }
};

}  // namespace slidehook
