// The connection's root object handed to the host.
#pragma once

#include "ipcamx/callbacks.h"
#include "ipcamx/interfaces.h"

class CKestrionCore;
class CKSWorkerThread;

class CNorKestrionObject : public IIPCamXObject {
 public:
  explicit CNorKestrionObject(CKestrionCore* core);
  ~CNorKestrionObject() override;
  CNorKestrionObject(const CNorKestrionObject&) = delete;
  CNorKestrionObject& operator=(const CNorKestrionObject&) = delete;

  bool SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) override;

  // Copies the area objects and the callback-control object into the public
  // members the host reads.
  void PublishInterfaces();
  void SetWorkerThread(CKSWorkerThread* worker) { m_pWorkerThread = worker; }
  CKSWorkerThread* WorkerThread() const { return m_pWorkerThread; }
  CKestrionCore* Core() const { return m_pCore; }
  IIPCamXCallbackCtrl* CallbackCtrl() const { return m_pCallbackCtrl; }
  void StopAllStreams();

 private:
  CKestrionCore* m_pCore = nullptr;
  CKSWorkerThread* m_pWorkerThread = nullptr;
  int32_t m_nReserved = 0;
  IIPCamXCallbackCtrl* m_pCallbackCtrl = nullptr;
};
