// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

/// Answers each call with the bytes set for its selector, returned as they are
/// (no ABI encoding), so a test can give replies no honest token gives: a
/// symbol that is not UTF-8, decimals above 255. A selector without a reply
/// reverts with the reason set by setRevertReason.
contract RawReplies {
    mapping(bytes4 => bytes) private replies;
    mapping(bytes4 => bool) private answered;
    string private reason;

    function setReply(bytes4 selector, bytes calldata reply) external {
        replies[selector] = reply;
        answered[selector] = true;
    }

    function setRevertReason(string calldata reason_) external {
        reason = reason_;
    }

    fallback(bytes calldata input) external returns (bytes memory) {
        bytes4 selector = bytes4(input[:4]);
        if (!answered[selector]) revert(reason);
        return replies[selector];
    }
}
