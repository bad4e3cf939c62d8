#pragma once
// The server's dispatch objects. Each wraps shared state of the portable logic, so objects
// handed out anew at every use (references, save sets) agree with each other.

#ifndef _WIN32
#error "objects.hpp is for Windows builds only"
#endif

#include "dispatch.hpp"
#include "docserver/server.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace bm::docserver_com {

class ServerObject final : public com::DispatchObject {
  public:
    ServerObject();

  protected:
    void invoke(DISPID id, const com::Call& call, win32::unique_variant& result) override;

  private:
    std::shared_ptr<docserver::Server> server_;
    std::wstring misbehaviour_; // see SaveSetObject
};

class DocumentObject final : public com::DispatchObject {
  public:
    explicit DocumentObject(std::shared_ptr<docserver::OpenedDocument> document);
    const std::shared_ptr<docserver::OpenedDocument>& document() const noexcept {
        return document_;
    }

  protected:
    void invoke(DISPID id, const com::Call& call, win32::unique_variant& result) override;
    bool offersPrivately(const IID& iid) const noexcept override;

  private:
    std::shared_ptr<docserver::OpenedDocument> document_;
    // Its reference list, handed out at every ReferencedFiles: the list holds no state of its
    // own, and clients ask for it once per reference.
    win32::com_ptr<IDispatch> references_;
};

class ReferenceListObject final : public com::DispatchObject {
  public:
    explicit ReferenceListObject(std::shared_ptr<docserver::OpenedDocument> document);

  protected:
    void invoke(DISPID id, const com::Call& call, win32::unique_variant& result) override;

  private:
    std::shared_ptr<docserver::OpenedDocument> document_;
};

class ReferenceObject final : public com::DispatchObject {
  public:
    ReferenceObject(std::shared_ptr<docserver::OpenedDocument> document, std::size_t slot);

    // A new one for every Item, mostly gone again before the next: the memory of the last few is
    // kept for the next ones.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    // Gives that memory back, for the DLL's unload.
    static void releaseKeptMemory() noexcept;

  protected:
    void invoke(DISPID id, const com::Call& call, win32::unique_variant& result) override;

  private:
    std::shared_ptr<docserver::OpenedDocument> document_;
    std::size_t slot_;
};

class SaveSetObject final : public com::DispatchObject {
  public:
    // misbehaviour: for the tests of clients, a path that OpenDocument and AddDocument write
    // into the string they were given by reference (BM_DOCSERVER_WRITES_BY_REFERENCE); empty
    // for a server that behaves.
    SaveSetObject(std::shared_ptr<docserver::Server> server, std::wstring misbehaviour);

  protected:
    void invoke(DISPID id, const com::Call& call, win32::unique_variant& result) override;

  private:
    std::shared_ptr<docserver::Server> server_;
    std::wstring misbehaviour_;
};

} // namespace bm::docserver_com
