// The module's factory: one static object that describes the one class and
// creates its instances. It lives as long as the module, so its reference
// count is only nominal.
#include "vst3/factory.h"

#include <cstring>

#include "vst3/class_description.h"
#include "vst3/component.h"
#include "vst3/text16.h"

namespace zor {
namespace {

// Hosts compare this text literally to pick out audio processors among a module's classes, so it
// is a protocol constant and not a label to reword or translate.
constexpr const char* kAudioEffectCategory = "Audio Module Class";
constexpr const char* kInterfaceVersion = "VST 3.7.9";

// The three factory interfaces form one inheritance chain, so a single object and a single pointer
// serve them all. The class info calls are three formats of the same description and must agree on
// id, category and name.
class Factory final : public vst3::IPluginFactory3 {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override {
        if (object == nullptr) return vst3::kInvalidArgument;
        if (vst3::sameUid(iid, vst3::kFUnknownIid) ||
            vst3::sameUid(iid, vst3::kIPluginFactoryIid) ||
            vst3::sameUid(iid, vst3::kIPluginFactory2Iid) ||
            vst3::sameUid(iid, vst3::kIPluginFactory3Iid)) {
            *object = this;
            return vst3::kResultOk;
        }
        *object = nullptr;
        return vst3::kNoInterface;
    }
    // A constant, because the object is static: release must never lead to a delete, and callers
    // cannot read a real count from the result.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }

    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override {
        if (info == nullptr) return vst3::kInvalidArgument;
        *info = vst3::PFactoryInfo{};
        vst3text::toField8(kVst3Class.vendor, info->vendor, sizeof info->vendor);
        vst3text::toField8(kVst3Class.url, info->url, sizeof info->url);
        vst3text::toField8(kVst3Class.email, info->email, sizeof info->email);
        info->flags = vst3::PFactoryInfo::kUnicode;
        return vst3::kResultOk;
    }

    int32_t countClasses() override { return 1; }

    vst3::tresult getClassInfo(int32_t index, vst3::PClassInfo* info) override {
        // countClasses reports 1, so 0 is the sole valid index; a bad index or a null info is
        // refused before anything is written.
        if (index != 0 || info == nullptr) return vst3::kInvalidArgument;
        *info = vst3::PClassInfo{};
        // The id is raw bytes, not text. It has to be the one createInstance compares against, or
        // a host could list the class and then fail to create it.
        std::memcpy(info->cid, kVst3Class.classId.bytes, sizeof info->cid);
        info->cardinality = vst3::kManyInstances;
        vst3text::toField8(kAudioEffectCategory, info->category, sizeof info->category);
        vst3text::toField8(kVst3Class.name, info->name, sizeof info->name);
        return vst3::kResultOk;
    }

    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** object) override {
        if (object == nullptr) return vst3::kInvalidArgument;
        *object = nullptr;
        if (!vst3::sameUid(cid, kVst3Class.classId)) return vst3::kNoInterface;
        Vst3Component* component = createVst3Component(kVst3Class);
        if (component == nullptr) return vst3::kOutOfMemory;
        // The interface asked for holds the one reference; none: it goes.
        component->addRef();
        // On success queryInterface adds the caller's reference, and the release below drops only
        // the temporary one. For an interface the component lacks, it stores null and adds
        // nothing, so that release deletes the component and the host gets kNoInterface.
        const vst3::tresult result = component->queryInterface(iid, object);
        component->release();
        return result;
    }

    vst3::tresult getClassInfo2(int32_t index, vst3::PClassInfo2* info) override {
        if (index != 0 || info == nullptr) return vst3::kInvalidArgument;
        *info = vst3::PClassInfo2{};
        std::memcpy(info->cid, kVst3Class.classId.bytes, sizeof info->cid);
        info->cardinality = vst3::kManyInstances;
        vst3text::toField8(kAudioEffectCategory, info->category, sizeof info->category);
        vst3text::toField8(kVst3Class.name, info->name, sizeof info->name);
        info->classFlags = 0;  // processor and controller are one object
        vst3text::toField8(kVst3Class.subCategories, info->subCategories,
                           sizeof info->subCategories);
        vst3text::toField8(kVst3Class.vendor, info->vendor, sizeof info->vendor);
        vst3text::toField8(kVst3Class.version, info->version, sizeof info->version);
        vst3text::toField8(kInterfaceVersion, info->sdkVersion, sizeof info->sdkVersion);
        return vst3::kResultOk;
    }

    vst3::tresult getClassInfoUnicode(int32_t index, vst3::PClassInfoW* info) override {
        if (index != 0 || info == nullptr) return vst3::kInvalidArgument;
        *info = vst3::PClassInfoW{};
        std::memcpy(info->cid, kVst3Class.classId.bytes, sizeof info->cid);
        info->cardinality = vst3::kManyInstances;
        vst3text::toField8(kAudioEffectCategory, info->category, sizeof info->category);
        // For the 16-bit fields the limit is 64 characters, not bytes: sizeof would give 128 here
        // and let a long name run past the field. category and subCategories stay 8-bit and keep
        // using sizeof.
        vst3text::toField(kVst3Class.name, info->name, 64);
        info->classFlags = 0;
        vst3text::toField8(kVst3Class.subCategories, info->subCategories,
                           sizeof info->subCategories);
        vst3text::toField(kVst3Class.vendor, info->vendor, 64);
        vst3text::toField(kVst3Class.version, info->version, 64);
        vst3text::toField(kInterfaceVersion, info->sdkVersion, 64);
        return vst3::kResultOk;
    }

    // The context is neither used nor kept, so no reference is taken and none has to be given
    // back.
    vst3::tresult setHostContext(vst3::FUnknown* /*context*/) override { return vst3::kResultOk; }
};

Factory theFactory;

}  // namespace

vst3::IPluginFactory* moduleFactory() {
    return &theFactory;
}

}  // namespace zor
