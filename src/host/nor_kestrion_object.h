// The connection's root object handed to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ipcamx/callbacks.h"
#include "ipcamx/interfaces.h"

class CKestrionCore;
class CKSWorkerThread;
class CNorKestrionConnection;
class CNorKestrionVideo;
class CNorKestrionAudio;
class CNorKestrionIO;
class CNorKestrionMotion;
class CNorKestrionPTZ;
class CNorKestrionNetwork;
class CNorKestrionAccount;
class CNorKestrionExtend;

class CNorKestrionObject final : public ipcamx::TableDestructor<IIPCamXObject, CNorKestrionObject> {
 public:
  explicit CNorKestrionObject(CKestrionCore* core);
  ~CNorKestrionObject();
  CNorKestrionObject(const CNorKestrionObject&) = delete;
  CNorKestrionObject& operator=(const CNorKestrionObject&) = delete;

  bool SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) override;

  // Copies the area objects and the callback-control object into the public
  // members the host reads.
  void PublishInterfaces();
  void SetWorkerThread(CKSWorkerThread* worker) { m_pWorkerThread = worker; }
  CKSWorkerThread* WorkerThread() const { return m_pWorkerThread; }
  // Inside a host operation the core is taken into use first; a core being
  // released is not handed out there.
  CKestrionCore* Core() const;
  IIPCamXCallbackCtrl* CallbackCtrl() const { return m_pCallbackCtrl.load(); }
  CNorKestrionVideo* Video() const { return m_pNorVideo.get(); }
  void StopAllStreams();

 private:
  CKestrionCore* m_pCore = nullptr;
  std::atomic<CKSWorkerThread*> m_pWorkerThread{nullptr};
  int32_t m_nReserved = 0;
  std::unique_ptr<CNorKestrionConnection> m_pNorConnection;
  std::unique_ptr<CNorKestrionVideo> m_pNorVideo;
  std::unique_ptr<CNorKestrionAudio> m_pNorAudio;
  std::unique_ptr<CNorKestrionIO> m_pNorIO;
  std::unique_ptr<CNorKestrionMotion> m_pNorMotion;
  std::unique_ptr<CNorKestrionPTZ> m_pNorPTZ;
  std::unique_ptr<CNorKestrionNetwork> m_pNorNetwork;
  std::unique_ptr<CNorKestrionAccount> m_pNorAccount;
  std::unique_ptr<CNorKestrionExtend> m_pNorExtend;
  // Read by the event and media threads while the host may replace it.
  std::atomic<IIPCamXCallbackCtrl*> m_pCallbackCtrl{nullptr};
};
