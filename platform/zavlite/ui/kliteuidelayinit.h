#pragma once

// Builds a widget's children the first time it is shown instead of when it is constructed, so
// that pages which may never be shown (a load-error page, say) cost nothing until they are.
//
// Base is a QWidget class. A subclass puts its construction into init(), which runs exactly
// once, just before the widget first becomes visible; hiding and showing again does not run it
// a second time.
template<typename Base>
class KLiteUiDelayInit : public Base
{
public:
    using Base::Base;

    void setVisible(bool visible) override
    {
        if (visible && !m_inited) {
            m_inited = true;
            init();
        }
        Base::setVisible(visible);
    }

    bool isInited() const { return m_inited; }

protected:
    virtual void init() = 0;

private:
    bool m_inited = false;
};
